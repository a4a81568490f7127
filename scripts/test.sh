#!/usr/bin/env bash
# Builds both targets and runs every test: native, sanitizers, memcheck, short fuzzing runs,
# then Win32 under Wine. Exit status 0 only when every test that ran passed. Each step is a
# workflow preset of CMakePresets.json (cmake --workflow --preset NAME runs one by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
. scripts/wine-env.sh

# Win32 first: the native release checks read its zeloe.dll.
cmake --workflow --preset win32

status=0
cmake --workflow --preset native || status=1       # includes the memcheck runs
cmake --workflow --preset native-asan || status=1
cmake --workflow --preset fuzz || status=1         # a short run of every fuzz target

if why=$(wine_usable); then
    wine_start
    trap wine_stop EXIT
    rm -f build/wine-crashes.log
    ctest --preset win32 || status=1
    if [ -s build/wine-crashes.log ]; then
        echo "Wine itself crashed (not a test program) and the run was repeated:"
        cat build/wine-crashes.log
    fi
else
    echo
    echo "*** Win32 tests NOT RUN: $why."
    echo "*** zeloe.dll and the Win32 tests were built; run this script on a machine that can"
    echo "*** execute 32-bit programs to run them (ZELOE_REQUIRE_WIN32=1 makes this a failure)."
    if [ "${ZELOE_REQUIRE_WIN32:-0}" = 1 ]; then status=1; fi
fi
exit $status
