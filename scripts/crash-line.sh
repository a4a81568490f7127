#!/usr/bin/env bash
# The source line of a crash inside zeloe.dll, from the "Fault offset" Windows reports for it
# (Event Viewer, Windows Logs > Application, "Application Error", faulting module zeloe.dll)
# and the zeloe.dll.debug of the same release (zeloe-<version>-win32-symbols.zip).
#   bash scripts/crash-line.sh zeloe.dll.debug 0x00002e50 [MORE OFFSETS...]
# Needs only binutils (objdump and addr2line), as every Linux desk has them.
set -euo pipefail
if [ $# -lt 2 ]; then sed -n '2,6p' "$0"; exit 3; fi
symbols=$1
shift
base=$(objdump -p "$symbols" | awk '$1 == "ImageBase" { print $2 }')
[ -n "$base" ] || { echo "crash-line: $symbols is no PE file with debug information" >&2; exit 3; }
for offset in "$@"; do
    address=$(printf '0x%x' $((0x$base + offset)))
    echo "offset $offset (address $address):"
    addr2line -f -C -i -e "$symbols" "$address" | sed 's/^/  /'
done
