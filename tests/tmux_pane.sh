# What the tests that run the program in a tmux pane share, sourced once
# $server names their tmux server and the pane's session is "ahn".

# Fails the test, showing the pane as it is.
fail() {
    echo "FAIL: $*" >&2
    echo "--- the pane:" >&2
    tmux -L "$server" capture-pane -p -t ahn 2>/dev/null >&2 || true
    exit 1
}

# Until the pane shows the text, for up to 20 s.
wait_for() {
    i=0
    while ! tmux -L "$server" capture-pane -p -t ahn 2>/dev/null | grep -qF -- "$1"; do
        i=$((i + 1))
        [ $i -le 200 ] || fail "the pane never showed: $1"
        sleep 0.1
    done
}
