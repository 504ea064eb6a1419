# Shared by every test that runs a real program (the standalone application, or a plug-in inside a
# host) and by the application's measurement script: a private home folder and virtual display, an
# optional JACK server on a dummy driver, starting and quitting the program, and the CPU time of its
# whole process tree. Source it; everything started here is stopped on exit, the clients before their
# server.

source "$(dirname "${BASH_SOURCE[0]}")/update-check-done.sh"

work=$(mktemp -d)
xvfb_pid=""
jack_pid=""
app_pid=""
app_log=""
# Each run its own server name, so tests running side by side never share a server.
jack_server_name="vexil-test-$$"
# Other processes a test starts (hosts, sequencers): remember_process adds them, and they are stopped
# newest first.
remembered_pids=()

remember_process()
{
    remembered_pids+=("$1")
}

# Asks the process to end, and kills it if it has not within five seconds.
stop_process()
{
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        is_running "$1" || break
        sleep 0.1
    done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

stop_everything()
{
    [[ -n "$app_pid" ]] && kill -KILL "$app_pid" 2>/dev/null || true
    for ((i = ${#remembered_pids[@]} - 1; i >= 0; i--)); do
        stop_process "${remembered_pids[i]}"
    done
    [[ -n "$jack_pid" ]] && kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_everything EXIT

fail()
{
    echo "FAIL: $*"
    [[ -n "$app_log" && -f "$app_log" ]] && { echo "--- program output"; tail -n 40 "$app_log"; }
    exit 1
}

# A fresh home keeps the user's own settings and session out, and says today's update check is made,
# so the program never asks our website during a test. Then a virtual display, 1600 x 1000 unless the
# caller sets screen_size first.
start_private_home()
{
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    mkdir -p "$HOME"
    mark_update_check_done
}

start_session()
{
    start_private_home
    # -fbdir keeps the screen in a file, so the tests read what is shown without a screenshot tool; -br
    # makes the empty screen black, so anything white on it comes from the program; -noreset keeps what
    # one program set up on the display (such as the window manager's atoms) for the next.
    Xvfb -displayfd 3 -screen 0 "${screen_size:-1600x1000}x24" -nolisten tcp -br -noreset -fbdir "$work" \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [[ -s "$work/display" ]] && break
        sleep 0.1
    done
    [[ -s "$work/display" ]] || fail "the virtual display did not start"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# A JACK server on its dummy driver under a private name, so that the program opens a real audio
# device; the program's JACK client finds it through JACK_DEFAULT_SERVER. Options for the server (such
# as --sync) come first, then the driver's, 48 kHz and 512 frames unless given.
start_jack()
{
    local server_options=() driver_options=(-r 48000 -p 512)
    while [[ $# -gt 0 && "$1" != -d ]]; do
        server_options+=("$1")
        shift
    done
    [[ "${1:-}" == -d ]] && driver_options=("${@:2}")
    export JACK_DEFAULT_SERVER="$jack_server_name" JACK_NO_AUDIO_RESERVATION=1
    jackd -n "$jack_server_name" --no-realtime "${server_options[@]}" -d dummy "${driver_options[@]}" \
        >"$work/jack.log" 2>&1 &
    jack_pid=$!
    for _ in $(seq 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "$jack_pid" 2>/dev/null || break
        sleep 0.1
    done
    cat "$work/jack.log"
    fail "the JACK server did not start"
}

start_jack_if_available()
{
    if command -v jackd >/dev/null 2>&1; then
        start_jack
    fi
}

stop_jack()
{
    [[ -n "$jack_pid" ]] || return 0
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
}

launch_app()
{
    app_log="$work/app.$(date +%s%N).log"
    "$1" >"$app_log" 2>&1 &
    app_pid=$!
}

# wait_for_log <text> <seconds> [poll interval]: waits until the program has written the text.
wait_for_log()
{
    local text=$1 limit=$2 interval=${3:-0.1}
    local deadline=$((SECONDS + limit))
    while ((SECONDS < deadline)); do
        grep -qF "$text" "$app_log" && return 0
        is_running "$app_pid" || fail "the program ended while waiting for: $text"
        sleep "$interval"
    done
    fail "the program did not write within $limit s: $text"
}

# Ends the program with a signal (SIGINT unless given) and waits until it and its whole tree are gone.
quit_app()
{
    local signal=${1:-INT}
    local tree
    tree=$(tree_pids "$app_pid")
    kill "-$signal" "$app_pid"
    wait_until_app_ended "$tree" "SIG$signal"
}

# Presses the main window's close button, as the window manager passes it on (the request program
# given sends the message), and waits until the program and its whole tree are gone.
close_app_window()
{
    local request=$1 window tree
    window=$(app_window)
    [[ -n "$window" ]] || fail "the program shows no window to close"
    tree=$(tree_pids "$app_pid")
    "$request" "$window" || fail "the close request could not be sent"
    wait_until_app_ended "$tree" "the close button"
}

# wait_until_app_ended <pids of its tree> <what asked it to end>
wait_until_app_ended()
{
    local tree=$1 cause=$2
    for _ in $(seq 200); do
        is_running "$app_pid" || break
        sleep 0.1
    done
    is_running "$app_pid" && fail "the program did not quit on $cause"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    for _ in $(seq 50); do
        local alive=0
        for pid in $tree; do
            is_running "$pid" && alive=1
        done
        ((alive == 0)) && return 0
        sleep 0.1
    done
    fail "a process of the program's tree outlived it"
}

# Whether the process is alive: a zombie nobody reaped yet (an orphan in a container whose first
# process does not reap) has ended.
is_running()
{
    local state
    state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
    [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# The process and all its descendants.
tree_pids()
{
    ps -e -o pid=,ppid= | awk -v root="$1" '
        { parent[$1] = $2; pids[NR] = $1 }
        END {
            keep[root] = 1; print root
            changed = 1
            while (changed) {
                changed = 0
                for (i in pids) {
                    p = pids[i]
                    if (!(p in keep) && (parent[p] in keep)) { keep[p] = 1; print p; changed = 1 }
                }
            }
        }'
}

# Prints "pid ticks" for each given process: its user + system clock ticks (fields 14 and 15 of its
# stat line; the fields are counted after the name, which may hold spaces).
process_ticks()
{
    local pid fields
    for pid in "$@"; do
        fields=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
        read -ra field <<<"$fields"
        echo "$pid $((field[11] + field[12]))"
    done
}

# tree_cpu_percent <pid> <seconds>: CPU time of the tree over the interval, in percent of one core.
# Processes that start during the interval count with all their time; those that end are left out.
tree_cpu_percent()
{
    tree_cpu_by_process "$1" "$2" | head -n1
}

# tree_cpu_by_process <pid> <seconds>: the tree's CPU as tree_cpu_percent gives it, followed by each
# process's share ("name percent" lines, processes of one name added up).
tree_cpu_by_process()
{
    local before after start end names
    start=$(date +%s.%N)
    before=$(process_ticks $(tree_pids "$1"))
    sleep "$2"
    after=$(process_ticks $(tree_pids "$1"))
    end=$(date +%s.%N)
    names=$(for pid in $(echo "$after" | cut -d' ' -f1); do echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null || echo ended)"; done)
    awk -v hz="$(getconf CLK_TCK)" -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
        FILENAME == ARGV[1] { was[$1] = $2; next }
        FILENAME == ARGV[2] { name[$1] = substr($0, index($0, " ") + 1); next }
        { spent = $2 - ($1 in was ? was[$1] : 0); used += spent; by[name[$1]] += spent }
        END {
            printf "%.2f\n", used * 100 / hz / wall
            for (n in by) printf "  %s: %.2f\n", n, by[n] * 100 / hz / wall
        }' <(echo "$before") <(echo "$names") <(echo "$after")
}

# The program's main window (the one titled "Vexil"). A search can fail when another window vanishes
# while it looks (the web view's own windows come and go at start), so it is repeated for a while.
app_window()
{
    local window=""
    for _ in $(seq 100); do
        window=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Vexil$' 2>/dev/null | head -n1) || true
        [[ -n "$window" ]] && break
        sleep 0.1
    done
    echo "$window"
}

# Clicks into the page (near its top-left corner, away from its controls) so it has the keyboard, then
# presses the keys given.
press_keys_in_page()
{
    local window
    window=$(app_window)
    [[ -n "$window" ]] || return 1
    xdotool mousemove --window "$window" 4 4 click 1
    sleep 0.3
    xdotool key "$@"
}

press_play()
{
    press_keys_in_page space
}

# A hash of what the screen shows now.
screen_hash()
{
    md5sum "$work/Xvfb_screen0" | cut -d' ' -f1
}

# "r g b" of the screen pixel at x y, read from the virtual display's framebuffer (an XWD image: a
# big-endian header, a colour map, then 32-bit pixels stored blue first).
screen_pixel()
{
    local screen="$work/Xvfb_screen0" header colours line
    read -r header <<<"$(od -An -tu4 --endian=big -j 0 -N 4 "$screen")"
    read -r line <<<"$(od -An -tu4 --endian=big -j 48 -N 4 "$screen")"
    read -r colours <<<"$(od -An -tu4 --endian=big -j 76 -N 4 "$screen")"
    local offset=$((header + colours * 12 + $2 * line + $1 * 4))
    od -An -tu1 -j "$offset" -N 3 "$screen" | awk '{ print $3, $2, $1 }'
}
