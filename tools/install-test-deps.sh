#!/bin/sh
# The Debian packages the tests need; clang and libclang-rt-dev (libFuzzer)
# build the key decoder's fuzz target, ncurses-term holds the BBS terminals'
# terminfo entries and ansilove renders the title page's art file.
exec "$(dirname "$0")/install-packages.sh" "make test" \
    cmake g++ make pkg-config libgtest-dev libvterm-dev clang libclang-rt-dev ncurses-term ansilove
