#!/usr/bin/env bash
# libzeloe.so holds no C++ runtime: it needs the C library and the message module only, and
# exports ZelMain alone.
#   native_library.sh LIBZELOE_SO
set -euo pipefail
lib=$1
needed=$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
status=0
for name in $needed; do
    case "$name" in
        libc.so.* | libtolmar.so) ;;
        *) echo "FAIL: libzeloe.so needs $name"; status=1 ;;
    esac
done
exported=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | tr '\n' ' ')
[ "$exported" = "ZelMain " ] || { echo "FAIL: exported functions: $exported"; status=1; }
echo "needs: $needed; exports: $exported"
exit $status
