#!/usr/bin/env bash
# Started where no display can be opened, the program says so and ends with a failure status, instead of
# crashing in its window's constructor. (With DISPLAY unset JUCE tries ":0.0", which on a shared machine
# may be another program's display, so the test names a display no server serves.)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

start_private_home
unused=":$((7000 + $$ % 1000))"
[[ ! -e "/tmp/.X11-unix/X${unused#:}" ]] || fail "display $unused is in use"

log="$work/run.log"
set +e
DISPLAY="$unused" timeout 30 "$1" >"$log" 2>&1
status=$?
set -e
[[ $status -eq 1 ]] || { tail -n 20 "$log"; fail "exit status $status, not 1"; }
grep -qF "Vexil needs a graphical desktop" "$log" || { tail -n 20 "$log"; fail "the program did not say why it ended"; }
echo "the program said it needs a display and ended with status 1"
