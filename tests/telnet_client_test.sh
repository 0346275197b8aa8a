#!/bin/sh
# The real telnet client against the program behind an inetd-style server
# (systemd-socket-activate --inetd -a on 127.0.0.1), in a private tmux
# server: the title page waits after the whole negotiation, the viewer
# takes "2", Escape leads to the credit, and the program's end closes the
# connection.  Every wait is bounded.  The program's environment is
# AHN_TELNET=1, or the VAR=VALUE arguments given after the first two.
#   telnet_client_test.sh AHN_BINARY SCRATCH_DIR [VAR=VALUE...]
set -eu
ahn=$1
work=$2
shift 2
[ $# -gt 0 ] || set -- AHN_TELNET=1
n=$#
while [ "$n" -gt 0 ]; do
    set -- "$@" -E "$1"
    shift
    n=$((n - 1))
done
rm -rf "$work"
mkdir -p "$work"

for tool in telnet tmux systemd-socket-activate python3; do
    command -v "$tool" >/dev/null || { echo "SKIP: no $tool" >&2; exit 77; }
done

server=ahn-telnet-$$
activator=
listener=
cleanup() {
    tmux -L "$server" kill-server 2>/dev/null || true
    [ -n "$activator" ] && kill "$activator" 2>/dev/null || true
    [ -n "$listener" ] && kill "$listener" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

. "$(dirname "$0")/tmux_pane.sh"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
systemd-socket-activate --inetd -a -l "127.0.0.1:$port" "$@" "$ahn" 2>"$work/server.log" &
activator=$!
i=0
until python3 -c "import socket,sys; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the server never listened on $port"
    sleep 0.1
done
# That probe was a caller who hung up at once: its door must have ended.

tmux -L "$server" -f /dev/null new-session -d -s ahn -x 80 -y 25 "telnet 127.0.0.1 $port"
tmux -L "$server" set-option -t ahn remain-on-exit on >/dev/null
wait_for "PrEss A KeY!"
sleep 1
wait_for "PrEss A KeY!"   # still waiting: the negotiation was no key
tmux -L "$server" send-keys -t ahn -l " "
wait_for "TURN NUMLOCK ON"
first=$(tmux -L "$server" capture-pane -p -t ahn | sed -n 1,24p)
tmux -L "$server" send-keys -t ahn -l "2"
i=0
while [ "$(tmux -L "$server" capture-pane -p -t ahn | sed -n 1,24p)" = "$first" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "2 did not move the information page"
    sleep 0.1
done
tmux -L "$server" send-keys -t ahn Escape
wait_for "D B¥:"
wait_for "Connection closed by foreign host."

# No door is left behind: the server has no children once the caller is gone.
i=0
while pgrep -P "$activator" >/dev/null; do
    i=$((i + 1))
    [ $i -le 50 ] || { pgrep -a -P "$activator" >&2; fail "a door is still running"; }
    sleep 0.1
done

# Without -a the program gets the listening socket: one line that says how
# to start it, status 2, and the caller's connection reset.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
systemd-socket-activate --inetd -l "127.0.0.1:$port" -E AHN_TELNET=1 "$ahn" 2>"$work/listening.log" &
listener=$!
i=0
while ! grep -q "Listening on" "$work/listening.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the server without -a never listened"
    sleep 0.1
done
timeout 10 telnet 127.0.0.1 "$port" </dev/null >/dev/null 2>&1 || true
status=0
wait "$listener" || status=$?
listener=
[ "$status" -eq 2 ] || fail "a listening socket gave status $status, not 2"
lines=$(grep -c '^ahn: ' "$work/listening.log" || true)
[ "$lines" -eq 1 ] && grep -q -- "-a, inetd nowait, Accept=yes" "$work/listening.log" ||
    fail "a listening socket gave no one-line hint: $(cat "$work/listening.log")"
echo "telnet client through systemd-socket-activate: ok"
