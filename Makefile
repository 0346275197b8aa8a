# Two entry points for a fresh machine:
#   make run   build a release binary and run it in this terminal
#   make test  install what the tests need, build with sanitizers, run every test

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := $(BUILD)/release
TESTBUILD  := $(BUILD)/test

.PHONY: all build run test test-deps clean

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@$(RELEASE)/ahn

test-deps:
	@tools/install-test-deps.sh

test: test-deps
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DAHN_TESTS=ON -DAHN_SANITIZE=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
