#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds the Debian package
# from it: every file in its standard place, the desktop entry valid, the
# package's dependencies found by dpkg-shlibdeps.
#
# Usage: test_install.sh BUILD-DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zindrel-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
expected=(
  usr/bin/zindrel
  usr/bin/zindrel-cli
  usr/share/applications/zindrel.desktop
  usr/share/icons/hicolor/scalable/apps/zindrel.svg
  usr/share/man/man1/zindrel-cli.1
  usr/share/doc/zindrel/findings.md
  usr/share/doc/zindrel/repair.md
)
for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/zindrel.png"); done
for f in "${expected[@]}"; do [[ -f $tmp/$f ]] || fail "$f was not installed"; done
for f in usr/bin/zindrel usr/bin/zindrel-cli; do [[ -x $tmp/$f ]] || fail "$f is not executable"; done
installed=$(cd "$tmp" && find . -type f | wc -l)
[[ $installed == "${#expected[@]}" ]] || fail "$installed files installed, ${#expected[@]} expected"

desktop-file-validate "$tmp/usr/share/applications/zindrel.desktop" || fail "the desktop entry is not valid"
grep -q '^Exec=zindrel %F$' "$tmp/usr/share/applications/zindrel.desktop" || fail "the desktop entry does not open several files"
for type in wordprocessingml.document spreadsheetml.sheet presentationml.presentation application/zip; do
  grep -q "^MimeType=.*$type" "$tmp/usr/share/applications/zindrel.desktop" || fail "no MIME type $type"
done
"$tmp/usr/bin/zindrel-cli" --version | grep -q '^zindrel-cli [0-9]' || fail "the installed zindrel-cli does not run"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$tmp/usr/share/man/man1/zindrel-cli.1" 2>&1 >/dev/null || true)
  [[ -z $warnings ]] || fail "the man page has warnings: $warnings"
fi

(cd "$tmp" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/deb" >/dev/null)
deb=$(ls "$tmp"/deb/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libxlsxwriter4 libstdc++6 qt6-translations-l10n libbz2-1.0 liblzma5 libzstd1; do
  [[ $depends == *"$lib"* ]] || fail "the package does not depend on $lib: $depends"
done
contents=$(dpkg-deb -c "$deb")
for f in "${expected[@]}"; do [[ $contents == *"./$f"* ]] || fail "the package lacks $f"; done
echo "installed ${#expected[@]} files; package depends on: $depends"
