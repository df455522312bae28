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

# The prefixes of a build's pool, in which CTest runs its Windows tests side by side, one test in
# each at a time: the resource file that configuring wrote (wine-prefixes.json) names their ids, and
# each is the folder of that name in the build's wineprefixes/. There too is the one booted for the
# pool, from which the others are copied: it runs no test, so that a copy never takes what a test
# left behind in it, nor a registry that its wineserver is still writing.
wine_pool_ids() { grep -o '"id": *"[a-z0-9_]*"' "$1/wine-prefixes.json" | cut -d'"' -f4; }

# Makes the prefix WINEPREFIX of the pool in the folder $1, once: booted as wine_prefix_ready boots
# the default one, and copied from it. Windows' own programs and libraries, the bulk of a prefix
# (over a gigabyte), are hard links to the booted one's, which Wine only reads; the registry and the
# rest are copies, each prefix's own.
wine_pool_prefix_ready() {
  local pool=$1 slot=$WINEPREFIX
  mkdir -p "$pool"
  [[ -f "$slot/system.reg" ]] || (
    flock 8
    [[ -f "$slot/system.reg" ]] && exit 0
    export WINEPREFIX="$pool/booted"
    wine_prefix_ready || exit 1
    # Its wineserver ends a few seconds after wineboot, once it has written the registry.
    wineserver -w
    rm -rf "$slot.making"
    mkdir -p "$slot.making"
    tar -C "$WINEPREFIX" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 \
      --exclude=./drive_c/windows/winsxs --exclude=./wineserver -cf - . | tar -C "$slot.making" -xf - || exit 1
    for folder in system32 syswow64 winsxs; do
      cp -al "$WINEPREFIX/drive_c/windows/$folder" "$slot.making/drive_c/windows/" || exit 1
    done
    mv "$slot.making" "$slot"
  ) 8>"$pool/copying.lock" || return 1
  wine_prefix_ready
}

# Makes every prefix of the build's pool in $1 and starts a wineserver kept for the run in each, as
# in the default prefix, which stop_wine_and_display ends.
start_wine_pool() {
  local build=$1 id
  for id in $(wine_pool_ids "$build"); do
    (export WINEPREFIX="$build/wineprefixes/$id"; wine_pool_prefix_ready "$build/wineprefixes") || return 1
  done
  for id in $(wine_pool_ids "$build"); do
    (export WINEPREFIX="$build/wineprefixes/$id"; start_wineserver) || return 1
    wine_servers+=("$build/wineprefixes/$id")
  done
}

# Starts a wineserver kept for the run in WINEPREFIX, so that each program starts fast. One left
# from making the prefix or from finding the tests would refuse to give way to it.
start_wineserver() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w
  wineserver -p >/dev/null 2>&1
}
wine_servers=()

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

# Ends the prefix's wineserver, those of the pools that start_wine_pool started, and the display
# that start_display started.
stop_wine_and_display() {
  local prefix
  wineserver -k >/dev/null 2>&1 || true
  for prefix in "${wine_servers[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
  wine_servers=()
  kill "${xvfb_pid:-}" 2>/dev/null || true
}
