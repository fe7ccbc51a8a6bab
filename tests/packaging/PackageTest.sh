#!/usr/bin/env bash
# Builds the Debian package from the build tree given as $1 and checks it as an administrator's
# machine would see it: its files, its dependencies, lintian, and the programs run from an
# unpacked copy.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(ls "$work"/kestrin_*.deb)

info=$(dpkg-deb --info "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
for needed in libqt6widgets6 libodbc tdsodbc qt6-qpa-plugins fonts-wine; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in ./usr/bin/kestrin ./usr/bin/kestrin-cli ./usr/bin/kestrin-sandbox \
            ./usr/share/applications/kestrin.desktop \
            ./usr/share/icons/hicolor/scalable/apps/kestrin.svg \
            ./usr/share/man/man1/kestrin.1.gz ./usr/share/man/man1/kestrin-cli.1.gz \
            ./usr/share/man/man1/kestrin-sandbox.1.gz \
            ./usr/share/doc/kestrin/copyright ./usr/share/doc/kestrin/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done

# Errors fail the check; warnings are printed for a person to read.
lintian --fail-on error --allow-root "$deb" || fail "lintian reported errors"

dpkg -x "$deb" "$work/root"
# Read from files: grep -q leaves a pipe at its first match, and a help longer than one write
# would then end its program with SIGPIPE.
"$work/root/usr/bin/kestrin-cli" --help >"$work/cli-help" || fail "kestrin-cli --help"
grep -q '^Usage:' "$work/cli-help" || fail "kestrin-cli --help"
"$work/root/usr/bin/kestrin-sandbox" --help >"$work/sandbox-help" || fail "kestrin-sandbox --help"
grep -q -- '--init' "$work/sandbox-help" || fail "kestrin-sandbox --help"
zcat "$work/root/usr/share/man/man1/kestrin-cli.1.gz" | grep -q 'kestrin-cli' \
  || fail "the kestrin-cli manual page"
echo "package checked: $(basename "$deb")"
