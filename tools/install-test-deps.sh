#!/bin/sh
# The Debian packages the tests need; clang and libclang-rt-dev (libFuzzer)
# build the key decoder's fuzz target.
exec "$(dirname "$0")/install-packages.sh" "make test" \
    cmake g++ make pkg-config libgtest-dev libvterm-dev clang libclang-rt-dev
