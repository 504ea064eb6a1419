#!/usr/bin/env bash
# Started where no display can be opened, the program says so and ends with a failure status, instead of
# crashing or waiting with nothing to show: with no DISPLAY at all, and with one that names no server.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"

start_private_home
# A display number no X server uses: its socket does not exist.
unused=":$((7000 + $$ % 1000))"
[[ ! -e "/tmp/.X11-unix/X${unused#:}" ]] || fail "display $unused is in use"

for display in "" "$unused"; do
    log="$work/run${display#:}.log"
    set +e
    if [[ -z "$display" ]]; then
        env -u DISPLAY timeout 30 "$1" >"$log" 2>&1
    else
        DISPLAY="$display" timeout 30 "$1" >"$log" 2>&1
    fi
    status=$?
    set -e
    expect_equal "exit status with DISPLAY \"$display\"" 1 "$status"
    grep -qF "Vexil needs a graphical desktop" "$log" ||
        check_failed "no message with DISPLAY \"$display\": $(tail -n 5 "$log")"
done
report_checks "both runs said they need a display and ended with status 1"
