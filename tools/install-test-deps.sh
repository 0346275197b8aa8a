#!/bin/sh
# The Debian packages the tests need; clang and libclang-rt-dev (libFuzzer)
# build the fuzz targets, ncurses-term holds the BBS terminals' terminfo
# entries and ansilove renders the title page's art file; inetutils-telnet,
# tmux and systemd (systemd-socket-activate) run the real telnet client
# against the program behind an inetd-style server; mingw-w64, GoogleTest's
# sources and wine build the Windows console's ahn.exe and its tests and run
# them (in tmux too); clang-format checks the layout of the sources;
# debhelper, dpkg-dev and lintian build and check the Debian package, and
# strace traces the packaged service's system calls; g++-multilib builds
# the DOS program, nasm its test helper and dosbox runs them.
exec "$(dirname "$0")/install-packages.sh" "make test" \
    cmake g++ make pkg-config libgtest-dev libvterm-dev clang libclang-rt-dev ncurses-term ansilove \
    inetutils-telnet tmux systemd g++-mingw-w64-x86-64-posix googletest wine wine64 clang-format \
    debhelper dpkg-dev lintian strace g++-multilib nasm dosbox
