# Sourced by the scripts that run Windows programs under Wine: one prefix of the project's
# own, made on first use, that asks for no Mono or Gecko and prints no debug channels.
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$repo_root/build/wineprefix}"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEARCH=win64

# Makes the prefix once; a lock keeps tests started side by side from making it twice.
wine_prefix_ready() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      wineboot -i >"$WINEPREFIX.boot.log" 2>&1 || { cat "$WINEPREFIX.boot.log" >&2; exit 1; }
      # Xvfb runs no window manager, and Wine waits for one, two seconds a window, whenever a
      # window it lets a manager handle goes away: Wine draws the frames itself instead.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$WINEPREFIX.boot.log" 2>&1
      wineserver -w
    fi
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
