#!/bin/sh
# The real program in a tmux pane: tmux keeps in its history every row that
# a clear of the whole screen erases from the top, so a run must add no row
# of its own there.  The shell's rows that the first clear takes away are
# the user's and are kept; from the title page on, the history stays as it
# was until the program has ended.  Every wait is bounded.
#   tmux_scrollback_test.sh AHN_BINARY
set -eu
ahn=$1
command -v tmux >/dev/null || { echo "SKIP: no tmux" >&2; exit 77; }

server=ahn-history-$$
trap 'tmux -L "$server" kill-server 2>/dev/null || true' EXIT INT TERM

. "$(dirname "$0")/tmux_pane.sh"

history() { tmux -L "$server" display -p -t ahn '#{history_size}'; }

tmux -L "$server" -f /dev/null new-session -d -s ahn -x 80 -y 25 \
    "printf 'a shell line\nand another\n'; '$ahn'; echo RUN-ENDED; sleep 60"
wait_for "KeY!"
before=$(history)
tmux -L "$server" send-keys -t ahn a
wait_for "TURN NUMLOCK ON"
for key in 2 2 2 2 2 2 2 2 2 2 2 2 2 2 8 8 8 8 8 8 8 8 8 8 8 8 8 8; do
    tmux -L "$server" send-keys -t ahn "$key"
done
sleep 0.5
tmux -L "$server" send-keys -t ahn Escape
wait_for "RUN-ENDED"
after=$(history)
[ "$after" = "$before" ] || fail "the run added $((after - before)) rows to tmux's history ($before before, $after after)"
echo "tmux history: $before rows before the title page, $after after the run"
