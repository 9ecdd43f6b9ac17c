#!/usr/bin/env bash
# Cross-builds VRXSolverMemoryMgt.dll with mingw-w64 and runs its test
# suite (GoogleTest suites and gfortran clients) under Wine, headless.
#
#   cmake/run-windows-tests.sh [BUILD_DIR]     (default: build-win)
#
# The Wine prefix lives in the build folder and is made on first use; no
# display is needed. Extra ctest arguments may be given in CTEST_ARGS.
# Exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win}

export WINEDEBUG=-all
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="   # no .NET or browser prompts
unset DISPLAY

# Optimised without debug information (half the compile time of the
# default's -g); the tools are left out (their CLI11 is a host package).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
      -DCMAKE_BUILD_TYPE=Release -DVRX_BUILD_TOOLS=OFF
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
  wineserver -w || true
fi
# One server for the whole run instead of one per test program, with its
# services started here, once: started by the first test program instead,
# two programs starting together (the build lists the tests of two at a
# time) could wait on each other past the listing's time limit.
wineserver -p >/dev/null 2>&1 || true
wineboot >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cmake --build "$build" -j2
# shellcheck disable=SC2086
ctest --test-dir "$build" --output-on-failure -j2 ${CTEST_ARGS:-}
