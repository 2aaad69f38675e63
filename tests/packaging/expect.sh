# The checks of a packaging test: each named, the failures listed, the tally at the end.
# Sourced by the scripts beside it; ExpectEnd is their last command, so its status is theirs.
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
ExpectEnd() {
    echo "$passed passed, $failed failed"
    ((failed == 0))
}
