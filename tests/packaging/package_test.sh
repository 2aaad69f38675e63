#!/usr/bin/env bash
# The Debian package of this build tree, made as `make deb` makes it (cpack -G DEB) into a scratch
# folder: its name, its control fields, the files it holds with their modes and owners, the
# changelog's latest entry at the package's version, the packaged programs running, and lintian
# finding no error in it.
# Usage: package_test.sh BUILD_DIR VERSION RELEASE MAINTAINER
set -uo pipefail

build=$1
version=$2
release=$3
maintainer=$4

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

if ! (cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$scratch") >"$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
deb=$scratch/diskqiv_$version-${release}_$(dpkg --print-architecture).deb
if [[ ! -f $deb ]]; then
    ls "$scratch"
    echo "FAIL: no $deb"
    exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
Expect "Package is diskqiv, not '$(field Package)'" test "$(field Package)" = diskqiv
Expect "Version is $version-$release, not '$(field Version)'" test "$(field Version)" = "$version-$release"
Expect "Section is utils, not '$(field Section)'" test "$(field Section)" = utils
Expect "Priority is optional, not '$(field Priority)'" test "$(field Priority)" = optional
Expect "Maintainer is '$maintainer' in the form 'name <address>', not '$(field Maintainer)'" \
    test "$(field Maintainer)" = "$maintainer" -a -n "$(grep -xE '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' <<<"$maintainer")"
Expect "Depends names the C library, from the programs' links: '$(field Depends)'" \
    grep -qE '(^|, )libc6( |,|$)' <<<"$(field Depends)"
# diskqiv loads libcrypto only for a record, so only qivtool's link brings its package: without it
# every digest would end the run.
Expect "Depends names the package of libcrypto: '$(field Depends)'" \
    grep -qE '(^|, )libssl3( |,|$)' <<<"$(field Depends)"
description=$(field Description)
Expect "the Description's first line is its summary, not '${description%%$'\n'*}'" \
    test "${description%%$'\n'*}" = "copy whole floppy disks into image files and back"
Expect "the Description has a long part of more than one line" test "$(wc -l <<<"$description")" -gt 2
Expect "no Description line is wider than 80 columns" \
    test -z "$(awk 'length > 80' <<<"$description")"
# Debian's qiv, an image viewer, is another program: the package neither claims its name nor
# keeps a user from having both; it takes over files only from its own old package called qiv, up
# to 1.0.0-1, a version below any of the viewer's.
for relation in Provides Conflicts Breaks; do
    Expect "$relation does not name qiv: '$(field "$relation")'" \
        test -z "$(grep -E '(^|[ ,])qiv( |,|$)' <<<"$(field "$relation")")"
done
Expect "Replaces only the old qiv package of this project, not '$(field Replaces)'" \
    test "$(field Replaces)" = "qiv (<< 1.0.0-2)"

# Every file with its mode and owner: programs 0755, the rest 0644, all root's.
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
expected="-rwxr-xr-x root/root ./usr/bin/diskqiv
-rwxr-xr-x root/root ./usr/bin/qivtool
-rw-r--r-- root/root ./usr/share/bash-completion/completions/diskqiv
-rw-r--r-- root/root ./usr/share/bash-completion/completions/qivtool
-rw-r--r-- root/root ./usr/share/doc/diskqiv/changelog.Debian.gz
-rw-r--r-- root/root ./usr/share/doc/diskqiv/copyright
-rw-r--r-- root/root ./usr/share/man/man1/diskqiv.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/qivtool.1.gz
-rw-r--r-- root/root ./usr/share/man/man5/qiv.5.gz"
Expect "the package holds exactly its files, as root's:
$contents" test "$contents" = "$expected"

dpkg-deb -x "$deb" "$scratch/root"
latest=$(gzip -dc "$scratch/root/usr/share/doc/diskqiv/changelog.Debian.gz" | head -n 1)
Expect "the changelog's latest entry is of $version-$release, not '$latest'" \
    grep -qE "^diskqiv \($version-$release\) [a-z-]+; urgency=[a-z]+$" <<<"$latest"
Expect "the packaged diskqiv answers diskqiv $version" \
    test "$("$scratch/root/usr/bin/diskqiv" --version | sed -n 2p)" = "diskqiv $version"
Expect "the packaged qivtool answers qivtool $version" \
    test "$("$scratch/root/usr/bin/qivtool" --version)" = "qivtool $version"

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" >"$scratch/lintian.log" 2>&1
    status=$?
    cat "$scratch/lintian.log"
    Expect "lintian finds no error (status $status)" test "$status" = 0
    # Built with Debian's hardening flags: lintian, asked for its information tags too, finds
    # none of its hardening-* tags (no fortified functions, no relro, no bind-now, ...).
    lintian -I --tag-display-limit 0 "$deb" >"$scratch/lintian-info.log" 2>&1
    Expect "lintian finds no hardening tag: $(grep -o 'hardening-[a-z-]*' "$scratch/lintian-info.log" |
        sort -u | paste -sd' ')" test -z "$(grep 'hardening-' "$scratch/lintian-info.log")"
else
    echo "lintian skipped: it is not installed"
fi

ExpectEnd
