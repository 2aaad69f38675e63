#!/usr/bin/env bash
# What `make install` and the Debian package put in place, from a real `cmake --install` of this
# build tree into a scratch prefix: both programs, answering with the project's version; both
# manual pages, gzip'd, found by man and the same as doc/; the completion where bash-completion
# looks for it.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -uo pipefail

cmake=$1
build=$2
source=$3
version=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0
failed=0
Expect() {
    local what=$1
    shift
    if "$@"; then
        ((passed++))
    else
        ((failed++))
        echo "FAIL: $what"
    fi
}

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
    cat "$prefix/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

qiv_version=$("$prefix/bin/qiv" --version)
Expect "qiv --version is its title line, not '$qiv_version'" test "${qiv_version#Disk QIV v}" != "$qiv_version"
Expect "qivtool --version is qivtool $version" \
    test "$("$prefix/bin/qivtool" --version)" = "qivtool $version"

for page in qiv.1 qivtool.1; do
    packed=$prefix/share/man/man1/$page.gz
    Expect "$page.gz unpacks to doc/$page" cmp -s <(gzip -dc "$packed") "$source/doc/$page"
    if command -v man >/dev/null; then
        Expect "man -w finds ${page%.1} in the prefix" \
            test "$(MANPATH=$prefix/share/man man -w "${page%.1}")" = "$packed"
    else
        echo "man -w skipped for $page: man is not installed"
    fi
done

completion=$prefix/share/bash-completion/completions/qivtool
Expect "the completion is installed as completions/qivtool" \
    cmp -s "$completion" "$source/completion/qivtool.bash"

echo "$passed passed, $failed failed"
((failed == 0))
