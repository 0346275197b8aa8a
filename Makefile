# Two entry points for a fresh machine:
#   make run   build a release binary and run it in this terminal
#   make test  install what the tests need, build with sanitizers, run every test

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := $(BUILD)/release
TESTBUILD  := $(BUILD)/test
PICTURES   := $(BUILD)/pictures
PREFIX     ?= /usr/local

.PHONY: all build run test test-deps clean
.PHONY: pictures install uninstall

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

# The README's pictures in docs/ and docs/ahn.cast, taken from the real
# program on a pseudo-terminal.
pictures: test-deps
	cmake -S . -B $(PICTURES) -DCMAKE_BUILD_TYPE=Release -DAHN_TOOLS=ON >/dev/null
	cmake --build $(PICTURES) -j $(JOBS) --target ahn ahn_pictures
	$(PICTURES)/tools/ahn_pictures $(PICTURES)/ahn docs

# PREFIX and DESTDIR as usual: make install PREFIX=/usr DESTDIR=/tmp/pkg
install: build
	install -d $(DESTDIR)$(PREFIX)/bin $(DESTDIR)$(PREFIX)/share/man/man6
	install -m 755 $(RELEASE)/ahn $(DESTDIR)$(PREFIX)/bin/ahn
	install -m 644 docs/ahn.6 $(DESTDIR)$(PREFIX)/share/man/man6/ahn.6

uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/ahn $(DESTDIR)$(PREFIX)/share/man/man6/ahn.6

clean:
	rm -rf $(BUILD)
