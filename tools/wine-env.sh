# Sourced by the scripts that run Windows programs under Wine: one prefix of the project's
# own, made on first use, that asks for no Mono or Gecko and prints no debug channels.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$repo_root/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64
# Wine takes its locale, and so the ANSI code page and the system's own messages, from the
# Unix one: the same for every machine, whatever its users chose.
export LC_ALL=C.UTF-8

# Where Debian's fonts-wine puts Wine's own fonts (Tahoma, Marlett and the rest), which Debian
# 12's Wine does not load from there: a prefix has them only once they are in its Fonts folder.
wine_fonts=/usr/share/wine/fonts

# Makes the prefix once, and gives it Wine's fonts on every use, so that a prefix made before
# they were installed gets them too; a lock keeps tests started side by side from doing it twice.
# With WINE_TAHOMA_REPLACEMENT set to a face name, the prefix is one without Tahoma, whose font
# replacements send "Tahoma" to that face instead.
wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || { cat "$WINEPREFIX.boot.log" >&2; exit 1; }
      # Xvfb runs no window manager, and Wine waits for one, two seconds a window, whenever a
      # window it lets a manager handle goes away: Wine draws the frames itself instead.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$WINEPREFIX.boot.log" 2>&1
      if [[ -n "${WINE_TAHOMA_REPLACEMENT:-}" ]]; then
        wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /d "$WINE_TAHOMA_REPLACEMENT" /f \
          >>"$WINEPREFIX.boot.log" 2>&1
      fi
      wineserver -w
    fi
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    [[ -f "$wine_fonts/tahoma.ttf" ]] || { echo "Wine's fonts are missing: run tools/setup.sh" >&2; exit 1; }
    mkdir -p "$fonts"
    cp -u "$wine_fonts"/* "$fonts/"
    # Wine takes a replacement only for a face it cannot find.
    if [[ -n "${WINE_TAHOMA_REPLACEMENT:-}" ]]; then rm -f "$fonts"/tahoma*.ttf; fi
  ) 9>"$WINEPREFIX.lock"
}

# Starts Xvfb on a display it finds free, for Wine's windows, and points DISPLAY at it.
start_display() {
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$number" ]] && break; sleep 0.05; done
  [[ -s "$number" ]] || { echo "Xvfb did not start" >&2; rm -f "$number"; return 1; }
  export DISPLAY=":$(cat "$number")"
  rm -f "$number"
}

# Ends the prefix's wineserver and the display that start_display started.
stop_wine_and_display() {
  wineserver -k >/dev/null 2>&1 || true
  kill "${xvfb_pid:-}" 2>/dev/null || true
}
