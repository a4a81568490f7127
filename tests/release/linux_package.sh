#!/usr/bin/env bash
# The Debian package as a plant PC gets it: cpack makes zeloe_<version>_amd64.deb; its files
# are where the FHS wants them; unpacked, the programs run and find their libraries; the unit is
# rated by systemd-analyze security. With ZELOE_INSTALL_TEST=1 (the CI run sets it) the package
# is installed with apt-get, used from the PATH, its unit verified, and removed again: without it
# nothing outside the build folder is touched.
#   linux_package.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
failures=0
installed=
cleanup() {
    # Removing what this test installed; a failure to remove is said, not hidden.
    if [ -n "$installed" ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zeloe > /dev/null ||
            echo "FAIL: could not remove the package zeloe"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$build" && cpack -B "$work/out" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work/out"/zeloe_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { ls "$work/out"; echo "FAIL: no zeloe_<version>_amd64.deb"; exit 1; }
[[ "$(basename "$deb")" =~ ^zeloe_5\.30\.0\.[0-9]+_amd64\.deb$ ]] || fail "package name $(basename "$deb")"

files=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/zeloe ./usr/bin/zeloe-sim ./usr/lib/x86_64-linux-gnu/zeloe/libzeloe.so \
            ./usr/lib/x86_64-linux-gnu/zeloe/libtolmar.so ./usr/lib/systemd/system/zeloe-bridge.service \
            ./etc/default/zeloe-bridge ./usr/share/doc/zeloe/bridge.md ./usr/share/doc/zeloe/README.md; do
    grep -qx -- "$path" <<< "$files" || fail "the package lacks $path"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/default/zeloe-bridge || fail "/etc/default/zeloe-bridge is no conffile"
dpkg-deb -f "$deb" Depends | grep -q libmosquitto || fail "no dependency on libmosquitto"

# Unpacked anywhere, the programs find their libraries by their run path.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/zeloe" bridge --help > "$work/help.txt" 2>&1 || fail "zeloe bridge --help: $(cat "$work/help.txt")"
grep -q -- '--mqtt' "$work/help.txt" || fail "zeloe bridge --help says nothing of --mqtt"
"$work/root/usr/bin/zeloe" -C "$work" info > "$work/info.txt" 2>&1 || fail "zeloe info: $(cat "$work/info.txt")"
grep -q 'driver code   70' "$work/info.txt" || fail "zeloe info did not load the packaged libzeloe.so"

unit="$work/root/usr/lib/systemd/system/zeloe-bridge.service"
grep -q '^ExecStart=/usr/bin/zeloe ' "$unit" || fail "the unit does not start /usr/bin/zeloe"
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for zeloe-bridge.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no rating"
awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 2.5) }' || fail "systemd-analyze security rates the unit $exposure, above 2.5"
echo "unit exposure: $exposure"

if [ "${ZELOE_INSTALL_TEST:-0}" = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" > "$work/apt.log" 2>&1 || {
        cat "$work/apt.log"; fail "apt-get install"; }
    installed=1
    command -v zeloe | grep -qx /usr/bin/zeloe || fail "zeloe is not /usr/bin/zeloe on the PATH"
    zeloe bridge --help > /dev/null 2>&1 || fail "zeloe bridge --help from the PATH"
    systemd-analyze verify /usr/lib/systemd/system/zeloe-bridge.service > "$work/verify.log" 2>&1 ||
        { cat "$work/verify.log"; fail "systemd-analyze verify"; }
else
    echo "not installed: ZELOE_INSTALL_TEST=1 installs the package with apt-get (the CI run does)"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "passed"
