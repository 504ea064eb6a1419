#!/usr/bin/env bash
# The patched web view: the child runs in our own helper executable (not a copy of the program), started
# once, ahead of the window; the program's reader thread sleeps in poll with no timeout instead of
# spinning, and when the program dies without quitting the child sees the channel close and ends with
# all of WebKit's processes.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/session.sh"

start_session
launch_app "$1"
wait_for_log "panel ready" 60

# The helper started ahead of the window is the one the web view took: there is exactly one.
helper=""
helpers=0
for child in $(pgrep -P "$app_pid"); do
    if [[ "$(basename "$(readlink "/proc/$child/exe")")" == vexil-webview ]]; then
        helper=$child
        helpers=$((helpers + 1))
    fi
done
[[ -n "$helper" ]] || fail "the web view child is not the vexil-webview helper"
((helpers == 1)) || fail "$helpers web view helpers run, not one"

reader=""
for task in /proc/"$app_pid"/task/*; do
    [[ "$(cat "$task/comm" 2>/dev/null)" == Webview ]] && reader=${task##*/}
done
[[ -n "$reader" ]] || fail "no web view reader thread"

# /proc/.../syscall of a blocked thread: number, then arguments. poll is 7 on x86-64; its third argument
# is the timeout, -1 for none.
for _ in $(seq 5); do
    read -r number _ _ timeout _ <"/proc/$app_pid/task/$reader/syscall"
    [[ "$number" == 7 && ( "$timeout" == 0xffffffff || "$timeout" == 0xffffffffffffffff ) ]] ||
        fail "the reader thread is not asleep in poll without a timeout: $(cat "/proc/$app_pid/task/$reader/syscall")"
    sleep 0.2
done

tree=$(tree_pids "$helper")
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
for _ in $(seq 100); do
    alive=0
    for pid in $tree; do
        is_running "$pid" && alive=1
    done
    ((alive == 0)) && break
    sleep 0.1
done
((alive == 0)) || fail "the web view child outlived its program: $(ps -o pid=,comm= -p "$(echo $tree | tr ' ' ,)")"
echo "web view child: helper by exec, reader asleep in poll, child ends with its program"
