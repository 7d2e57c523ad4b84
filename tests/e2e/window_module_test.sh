#!/usr/bin/env bash
# The window board is a module loaded only when a window is chosen: the
# headless board, a run without a display and the picture tool load no SDL
# (the dynamic loader's own account, LD_DEBUG=libs); a window run loads it
# from beside the program in the build and from lib/orvantis once
# installed; a program whose module is missing says so and, unless the
# window was insisted on, goes on headless.
source "$(dirname "$0")/lib.sh"
e2e_init "${1:-}"
require_tools cmake
[[ -e $ORVANTIS_WINDOW_MODULE ]] || skip "this build of orvantis has no window board"
build=$(dirname "$ORVANTIS")
# SDL's dummy video driver stands in for a display; its leaks are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
cd "$GRAPHS" || fail "no graph directory"
printf 'spiral\n-0.5\n0\n3\n1\n' | ORVANTIS_BOARD=headless "$ORVANTIS" >/dev/null 2>&1 || fail "no graph to open"

# run_session PROGRAM ENV...: opens the stored graph and leaves it, with the
# loader's account of the libraries in loaded.txt and the program's own
# lines on standard error in errors.txt; sets STATUS.
run_session() {
    local program=$1
    shift
    printf 'spiral\n\033' | env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u ORVANTIS_BOARD "$@" \
        LD_DEBUG=libs "$program" >"$E2E_WORK/stdout.txt" 2>"$E2E_WORK/stderr.all"
    STATUS=$?
    grep -F 'calling init:' "$E2E_WORK/stderr.all" >"$E2E_WORK/loaded.txt"
    grep -vE '^ *[0-9]+:' "$E2E_WORK/stderr.all" >"$E2E_WORK/errors.txt"
}
loads_sdl() { grep -q 'libSDL2' "$E2E_WORK/loaded.txt"; }
says() { grep -qF -- "$1" "$E2E_WORK/errors.txt" || fail "$2: standard error does not say \"$1\": $(cat "$E2E_WORK/errors.txt")"; }

run_session "$ORVANTIS" ORVANTIS_BOARD=headless DISPLAY=:0
((STATUS == 0)) || fail "headless run: status $STATUS"
! loads_sdl || fail "the headless board loaded SDL"
grep -q 'calling init:' "$E2E_WORK/loaded.txt" || fail "LD_DEBUG=libs gave no account of the libraries"

run_session "$ORVANTIS"
((STATUS == 0)) || fail "run without a display: status $STATUS"
! loads_sdl || fail "a run without a display loaded SDL"
says "using the headless board: there is no display" "run without a display"

LD_DEBUG=libs "$ORVANTIS_PNG" spiral "$E2E_WORK/spiral.png" 2>"$E2E_WORK/loaded.txt" >/dev/null ||
    fail "orvantis-png failed"
! loads_sdl || fail "orvantis-png loaded SDL"

run_session "$ORVANTIS" ORVANTIS_BOARD=window
((STATUS == 2)) || fail "ORVANTIS_BOARD=window without a display: status $STATUS, not 2"
says "no window can be opened: there is no display" "ORVANTIS_BOARD=window without a display"
! loads_sdl || fail "a window insisted on without a display loaded SDL"

run_session "$ORVANTIS" ORVANTIS_BOARD=window SDL_VIDEODRIVER=dummy
((STATUS == 0)) || fail "window run: status $STATUS"
loads_sdl || fail "the window run did not load SDL"
grep -qF "$build/orvantis-window.so" "$E2E_WORK/loaded.txt" || fail "the module was not loaded from beside the program"

# Installed: the program finds its module under the prefix.
prefix=$E2E_WORK/prefix
cmake --install "$build" --prefix "$prefix" >"$E2E_WORK/install.log" 2>&1 || fail "cmake --install: $(tail -n 3 "$E2E_WORK/install.log")"
run_session "$prefix/bin/orvantis" ORVANTIS_BOARD=window SDL_VIDEODRIVER=dummy
((STATUS == 0)) || fail "installed window run: status $STATUS"
grep -F 'orvantis-window.so' "$E2E_WORK/loaded.txt" | grep -qF "$prefix/" ||
    fail "the installed program did not load its module from the prefix: $(grep orvantis "$E2E_WORK/loaded.txt")"

# A program without its module.
mkdir -p "$E2E_WORK/alone" && cp "$ORVANTIS" "$E2E_WORK/alone/orvantis"
run_session "$E2E_WORK/alone/orvantis" ORVANTIS_BOARD=window SDL_VIDEODRIVER=dummy
((STATUS == 2)) || fail "ORVANTIS_BOARD=window without the module: status $STATUS, not 2"
says "the window module is missing (looked for $E2E_WORK/alone/orvantis-window.so" "no module"
run_session "$E2E_WORK/alone/orvantis" SDL_VIDEODRIVER=dummy
((STATUS == 0)) || fail "run without the module: status $STATUS"
grep -qF "No window: the window module is missing" "$E2E_WORK/stdout.txt" || fail "the console does not say why there is no window"
pass "SDL is loaded only for the window, from the build or the prefix, and a missing module is named"
