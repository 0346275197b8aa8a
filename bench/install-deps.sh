#!/bin/sh
# The Debian packages make bench needs: the build tools, Google Benchmark,
# libvterm (the terminal the output is read back through) and GoogleTest
# (the benchmark's own checks); systemd (systemd-socket-activate) for the
# many-callers run; g++-multilib, nasm and dosbox for the DOS program's.
exec "$(dirname "$0")/../tools/install-packages.sh" "make bench" \
    cmake g++ make pkg-config libbenchmark-dev libvterm-dev libgtest-dev systemd \
    g++-multilib nasm dosbox
