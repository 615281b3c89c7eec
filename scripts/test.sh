#!/usr/bin/env bash
# Builds and runs every test headless. --sanitize: the ASan+UBSan build;
# --tsan: the ThreadSanitizer build and the tests labelled "threads".
# Under CI (CI=true) whatever a test needs must be there: a missing tool
# stops this script, and a test that skips fails.
set -euo pipefail
cd "$(dirname "$0")/.."
strict=false
if [ "${CI:-}" = true ]; then strict=true; fi
# A part of the run that cannot be done here: an error under CI, a note elsewhere.
cannot() {
  if $strict; then
    echo "error: $*" >&2
    exit 1
  fi
  echo "note: $*" >&2
}
dir=$(bash scripts/build.sh "${1:-}" | tail -n 1)
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
  export XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt is not built for ThreadSanitizer: accesses inside its libraries are not
# checked (ignore_noninstrumented_modules), ours are, also when Qt calls them.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/tests/tsan.supp}
cd "$dir"
skipped=()
# ctest, then the QtTest skips of that run: listed, and an error under CI.
run_ctest() {
  ctest --output-on-failure "$@"
  local log=Testing/Temporary/LastTest.log
  [ -f "$log" ] || return 0
  local line
  while IFS= read -r line; do
    skipped+=("$line")
  done < <(grep -a '^SKIP   :' "$log" || true)
}
if [ "${1:-}" = "--tsan" ]; then
  # Only the threaded parts: Qt itself is not built for ThreadSanitizer.
  run_ctest -L threads
else
  run_ctest -j"$(nproc)" -LE 'x11|wayland'
fi
# The real-desktop tests: xcb on Xvfb with a window manager (plain build only).
if [ -z "${1:-}" ]; then
  x11=true
  for tool in Xvfb openbox xdotool; do
    if ! command -v "$tool" >/dev/null; then
      cannot "$tool is not installed: the tests labelled x11 and wayland are not run"
      x11=false
    fi
  done
  if $x11; then
    # Xvfb takes a free display and says which.
    ready=$(mktemp -d)
    mkfifo "$ready/display"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$ready/display" >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true; rm -rf "$ready"' EXIT
    read -r -t 20 number <"$ready/display" || { echo "error: Xvfb did not start" >&2; exit 1; }
    display=:$number
    # openbox runs its start-up command once it manages the screen.
    DISPLAY=$display openbox --startup "touch $ready/wm" >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm $xvfb 2>/dev/null || true; rm -rf "$ready"' EXIT
    for _ in $(seq 200); do
      [ -e "$ready/wm" ] && break
      sleep 0.1
    done
    [ -e "$ready/wm" ] || { echo "error: openbox did not start on $display" >&2; exit 1; }
    DISPLAY=$display QT_QPA_PLATFORM=xcb run_ctest -L x11
    # Wayland: each test starts its own weston, on its x11 backend on this
    # display (pointer and keys through the compositor).
    if command -v weston >/dev/null; then
      DISPLAY=$display run_ctest -L wayland
    else
      cannot "weston is not installed: the tests labelled wayland are not run"
    fi
  fi
fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf '%s\n' "Skipped (something this machine lacks):" "${skipped[@]}" >&2
  if $strict; then
    echo "error: no test may skip under CI" >&2
    exit 1
  fi
fi
