# The runner the floppy VM's tables of cases share (sourced by run.sh, geometry.sh, restore.sh).
# The table's script sets `cases` (lines NAME|FIELD|..., split at |), `selected` (the names given on
# its command line; none: every case), `jobs`, and defines run_case FIELDS... (runs one case in its
# VM, in the background) and judge FIELDS... (prints PASS NAME: or FAIL NAME: and returns 0 or 1).

wanted() { # NAME: chosen on the command line, or no case named there
    local name
    [ ${#selected[@]} -eq 0 ] && return 0
    for name in "${selected[@]}"; do [ "$name" = "$1" ] && return 0; done
    return 1
}

# Runs the chosen cases, `jobs` VMs at a time, then judges each in the table's order; ends with
# "N passed, M failed" and a status other than 0 on any failure.
run_table() {
    local line fields running=0 passed=0 failed=0
    for line in "${cases[@]}"; do
        IFS='|' read -r -a fields <<<"$line"
        wanted "${fields[0]}" || continue
        if [ "$running" -ge "$jobs" ]; then
            wait -n
            running=$((running - 1))
        fi
        run_case "${fields[@]}" &
        running=$((running + 1))
    done
    wait
    for line in "${cases[@]}"; do
        IFS='|' read -r -a fields <<<"$line"
        wanted "${fields[0]}" || continue
        if judge "${fields[@]}"; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
        fi
    done
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
