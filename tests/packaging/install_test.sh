#!/usr/bin/env bash
# What `make install` and the Debian package put in place, from a real `cmake --install` of this
# build tree into a scratch prefix: both programs, answering with the project's version; both
# manual pages, gzip'd, found by man and the same as doc/; each completion where bash-completion
# looks for it; the copyright, made from LICENSE, and the changelog; and nothing else.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail

cmake=$1
build=$2
source=$3
version=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

expected_files='bin/diskqiv
bin/qivtool
share/bash-completion/completions/diskqiv
share/bash-completion/completions/qivtool
share/doc/diskqiv/changelog.Debian.gz
share/doc/diskqiv/copyright
share/man/man1/diskqiv.1.gz
share/man/man1/qivtool.1.gz
share/man/man5/qiv.5.gz'
installed=$(cd "$prefix" && find . -path ./install.log -prune -o \( -type f -o -type l \) -print |
    sed 's|^\./||' | LC_ALL=C sort)
Expect "the installed files are those of a package, not: $(paste -sd' ' <<<"$installed")" \
    test "$installed" = "$expected_files"

answer=$("$prefix/bin/diskqiv" --version)
Expect "diskqiv --version is its title line, then diskqiv $version; not '$answer'" \
    test "$(sed '1s/^Disk QIV v1\.00 - .*/Disk QIV/' <<<"$answer" | paste -sd'|')" = \
    "Disk QIV|diskqiv $version"
Expect "qivtool --version is qivtool $version" \
    test "$("$prefix/bin/qivtool" --version)" = "qivtool $version"

for page in diskqiv.1 qivtool.1 qiv.5; do
    section=${page##*.}
    packed=$prefix/share/man/man$section/$page.gz
    Expect "$page.gz unpacks to doc/$page" cmp -s <(gzip -dc "$packed") "$source/doc/$page"
    if command -v man >/dev/null; then
        Expect "man -w finds ${page%.*}($section) in the prefix" \
            test "$(MANPATH=$prefix/share/man man -w "$section" "${page%.*}")" = "$packed"
    else
        echo "man -w skipped for $page: man is not installed"
    fi
done

for command in diskqiv qivtool; do
    Expect "the completion of $command is installed as completions/$command" \
        cmp -s "$prefix/share/bash-completion/completions/$command" "$source/completion/$command.bash"
done

# The copyright file in Debian's machine-readable format: its header, one paragraph for every file
# under the Expat (MIT) licence, with LICENSE's notice and its text, line for line.
copyright=$prefix/share/doc/diskqiv/copyright
Expect "the copyright file names its format" \
    test "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
Expect "the copyright file covers every file with LICENSE's notice" \
    grep -qxF "Copyright: $(sed -n 's/^Copyright (c) //p' "$source/LICENSE")" "$copyright"
licence_in_copyright=$(sed -n '/^License: Expat$/,$p' "$copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
Expect "the copyright file holds LICENSE's text" \
    test "$licence_in_copyright" = "$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE")"
Expect "changelog.Debian.gz unpacks to cmake/debian/changelog" \
    cmp -s <(gzip -dc "$prefix/share/doc/diskqiv/changelog.Debian.gz") "$source/cmake/debian/changelog"

ExpectEnd
