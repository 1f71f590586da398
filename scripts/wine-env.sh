#!/usr/bin/env bash
# The Wine environment of the Windows test programs, one per build tree.
#
#   wine-env.sh start            private X server, prefix (made once), wineserver
#   wine-env.sh run PROGRAM.exe  runs a Windows program in that environment
#   wine-env.sh stop             ends the wineserver and the X server
#
# Everything lives in $CARVELO_WINE_DIR (default: ./wine of the current
# directory, the build tree when ctest runs it): the prefix, HOME and the
# state of the running environment. When something needed is missing, start
# and run print "SKIPPED: <reason>" and exit 77.
set -uo pipefail

readonly SKIP=77
wine_dir=$(realpath -m "${CARVELO_WINE_DIR:-$PWD/wine}")
readonly wine_dir
readonly prefix="$wine_dir/prefix"
readonly run_dir="$wine_dir/run"

skip() {
  mkdir -p "$run_dir"
  echo "$1" >"$run_dir/skip-reason"
  echo "SKIPPED: $1"
  exit $SKIP
}

# Debian 12 puts no wine64 on PATH: its loader lies in Wine's library folder,
# beside the server; the `wine` wrapper picks it when wine32 is absent.
find_server() {
  local server_path
  server_path=$(command -v wineserver) || return 1
  server_path=$(realpath "$server_path")
  local candidate
  for candidate in "$(dirname "$server_path")/wineserver64" "$server_path"; do
    [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  return 1
}

find_loader() {
  local candidate
  for candidate in "$(command -v wine64)" "${server:+$(dirname "$server")/wine64}" "$(command -v wine)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return 0; }
  done
  return 1
}

setup_environment() {
  export HOME="$wine_dir/home"
  export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
  export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all
  # No menu entries or file associations in the user's desktop; no Mono or Gecko.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
  unset WINESERVER
  mkdir -p "$HOME"
}

# Runs a Wine tool detached from our descriptors: Wine's background processes
# inherit them and would keep a captured test's pipe open.
detached() {
  setsid "$@" </dev/null >/dev/null 2>&1
}

start_x_server() {
  local display_file="$run_dir/display"
  rm -f "$display_file"
  setsid Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$display_file" </dev/null >/dev/null 2>&1 &
  echo $! >"$run_dir/xvfb.pid"
  local i
  for i in $(seq 1 100); do
    [ -s "$display_file" ] && break
    kill -0 "$(cat "$run_dir/xvfb.pid")" 2>/dev/null || return 1
    sleep 0.1
  done
  [ -s "$display_file" ] || return 1
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
}

create_prefix() {
  [ -f "$prefix/.carvelo-ready" ] && return 0
  rm -rf "$prefix"
  detached "$loader" wineboot --init || return 1
  "$server" -w
  # Without a window manager every hide of a managed window costs seconds.
  detached "$loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f || return 1
  # Debian's prefix reports Windows 7.
  detached "$loader" winecfg /v win10 || return 1
  "$server" -w
  touch "$prefix/.carvelo-ready"
}

startup_folder() {
  echo "$prefix/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Startup"
}

# What an earlier run may have left that would change this one.
reset_prefix() {
  # A shortcut left in the Startup folder is launched when Wine next starts.
  local startup
  startup=$(startup_folder)
  [ -d "$startup" ] && find "$startup" -mindepth 1 -delete
  # What the test programs could not remove themselves (Wine keeps Unix links).
  rm -rf "$prefix/drive_c/users/$(id -un)/Temp/carvelo-tests"
  detached "$loader" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f || return 1
  detached "$loader" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v 'Local AppData' /f
  detached "$loader" reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders' \
    /v Startup /f
  return 0
}

stop_all() {
  if [ -n "${server:-}" ] && [ -d "$prefix" ]; then
    "$server" -k 2>/dev/null
    "$server" -w 2>/dev/null
  fi
  if [ -f "$run_dir/xvfb.pid" ]; then
    local pid
    pid=$(cat "$run_dir/xvfb.pid")
    kill "$pid" 2>/dev/null
    local i
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    rm -f "$run_dir/xvfb.pid"
  fi
  rm -f "$run_dir/display"
}

server=$(find_server) || server=""
loader=$(find_loader) || loader=""

case "${1:-}" in
  start)
    setup_environment
    # An environment an interrupted run left behind goes first.
    stop_all
    rm -rf "$run_dir"
    mkdir -p "$run_dir"
    [ -n "$loader" ] && [ -n "$server" ] || skip "wine64 is not installed; the Windows tests do not run"
    command -v Xvfb >/dev/null || skip "Xvfb is not installed; the Windows tests do not run"
    start_x_server || { stop_all; skip "the private X server did not start; the Windows tests do not run"; }
    create_prefix || { stop_all; rm -rf "$prefix"; skip "the Wine prefix could not be created; the Windows tests do not run"; }
    reset_prefix || { stop_all; skip "the Wine prefix could not be reset; the Windows tests do not run"; }
    # One server for the whole run, so that each program starts quickly.
    detached "$server" -p
    detached "$loader" wineboot || { stop_all; skip "Wine did not start; the Windows tests do not run"; }
    echo "$DISPLAY" >"$run_dir/display-name"
    echo "Wine ready on display $DISPLAY with prefix $prefix"
    ;;
  run)
    shift
    program="${1:-}"
    shift || true
    [ -f "$run_dir/skip-reason" ] && { echo "SKIPPED: $(cat "$run_dir/skip-reason")"; exit $SKIP; }
    [ -n "$program" ] && [ -f "$program" ] || {
      echo "SKIPPED: $(basename "${program:-program}") was not built (mingw-w64 is not installed)"
      exit $SKIP
    }
    [ -f "$run_dir/display-name" ] || { echo "SKIPPED: the Wine environment was not started"; exit $SKIP; }
    setup_environment
    export DISPLAY
    DISPLAY=$(cat "$run_dir/display-name")
    exec "$loader" "$program" "$@"
    ;;
  stop)
    setup_environment
    stop_all
    exit 0
    ;;
  *)
    echo "usage: $0 start | run PROGRAM.exe [ARGUMENTS...] | stop" >&2
    exit 2
    ;;
esac
