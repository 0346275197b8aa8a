# Two entry points for a fresh machine:
#   make run   build a release binary and run it in this terminal
#   make test  install what the tests need, build with sanitizers, run every test
#   make fuzz  fuzz the key decoder with libFuzzer (clang++) for FUZZ_TIME seconds
#   make web   the program in a web page, a static folder in build/web; make web-serve serves it

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := $(BUILD)/release
TESTBUILD  := $(BUILD)/test
FUZZBUILD  := $(BUILD)/fuzz
FUZZ_CXX   ?= clang++
FUZZ_TIME  ?= 300
PICTURES   := $(BUILD)/pictures
PREFIX     ?= /usr/local

.PHONY: all build run test test-deps fuzz fuzz-smoke clean
.PHONY: pictures install uninstall web web-deps web-serve

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@$(RELEASE)/ahn

test-deps:
	@tools/install-test-deps.sh

# The web page's tests need the page, and chromium besides.
test: WEB_DEPS_FLAGS := --browser
test: test-deps web
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DAHN_TESTS=ON -DAHN_SANITIZE=ON \
		-DAHN_WEB_DIR=$(abspath $(WEB)) >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-smoke
	cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)

# The web page: the program compiled by Debian's emscripten, whose tools need
# Debian's acorn on Node's path (its cache is prebuilt: EM_CACHE stays unset).
WEBBUILD   := $(BUILD)/web-build
WEB        := $(BUILD)/web
WEB_PORT   ?= 8080
EMENV      := NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
WEB_FILES  := web/index.html web/ahn-page.js web/ahn-worker.js $(WEBBUILD)/ahn.js $(WEBBUILD)/ahn.wasm \
              node_modules/@xterm/xterm/lib/xterm.js node_modules/@xterm/xterm/css/xterm.css \
              node_modules/@xterm/addon-webgl/lib/addon-webgl.js

web-deps:
	@tools/install-web-deps.sh $(WEB_DEPS_FLAGS)

web: web-deps
	$(EMENV) emcmake cmake -S . -B $(WEBBUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(EMENV) cmake --build $(WEBBUILD) -j $(JOBS)
	@mkdir -p $(WEB)
	cp $(WEB_FILES) $(WEB)/

# Browsers load WebAssembly over HTTP only, not from file://.
web-serve: web
	@echo "Serving $(WEB) on http://127.0.0.1:$(WEB_PORT)/"
	cd $(WEB) && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

# The key decoder alone, built by clang++ with libFuzzer and the sanitizers.
FUZZ_SOURCES := fuzz/keys_fuzz.cpp src/console/keys.cpp src/console/cp437.cpp
$(FUZZBUILD)/keys_fuzz: $(FUZZ_SOURCES) src/console/keys.h src/console/cp437.h
	@mkdir -p $(FUZZBUILD)
	$(FUZZ_CXX) -std=c++20 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined \
		-fno-sanitize-recover=all -Isrc $(FUZZ_SOURCES) -o $@

# Findings go to $(FUZZBUILD)/crash-*; the corpus grows run by run.
FUZZ_RUN = $(FUZZBUILD)/keys_fuzz -timeout=10 -artifact_prefix=$(FUZZBUILD)/ $(FUZZBUILD)/corpus

fuzz: $(FUZZBUILD)/keys_fuzz
	@mkdir -p $(FUZZBUILD)/corpus
	$(FUZZ_RUN) -max_total_time=$(FUZZ_TIME) -print_final_stats=1

# A short run for make test, where clang++ can build libFuzzer targets.
fuzz-smoke:
	@mkdir -p $(FUZZBUILD)/corpus
	@if printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
		| $(FUZZ_CXX) -x c++ -fsanitize=fuzzer - -o $(FUZZBUILD)/probe >/dev/null 2>&1; then \
		$(MAKE) --no-print-directory $(FUZZBUILD)/keys_fuzz && \
		$(FUZZ_RUN) -runs=300000 -max_total_time=30; \
	else \
		echo "No $(FUZZ_CXX) with libFuzzer here: the key decoder fuzz run is skipped."; \
	fi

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

# make bench: a release build with the benchmarks.  The key script runs on
# the real program in a pseudo-terminal and is measured against a reference
# encoder, then the presenter's micro-benchmarks run; the table goes to
# stdout, the figures to $(BENCHBUILD)/results.json (and .md).  BENCH_RUNS
# runs of the script give the times' median and maximum.
BENCHBUILD := $(BUILD)/bench
BENCH_RUNS ?= 5

.PHONY: bench
bench:
	@bench/install-deps.sh
	cmake -S . -B $(BENCHBUILD) -DCMAKE_BUILD_TYPE=Release -DAHN_BENCH=ON >/dev/null
	cmake --build $(BENCHBUILD) -j $(JOBS) --target ahn bench_tests ahn_bench
	$(BENCHBUILD)/bench/bench_tests --gtest_brief=1
	$(BENCHBUILD)/bench/ahn_bench --runs $(BENCH_RUNS) --json $(BENCHBUILD)/results.json \
		--markdown $(BENCHBUILD)/results.md --dump $(BENCHBUILD)/bytes
	$(MAKE) --no-print-directory web WEB_DEPS_FLAGS=--browser && \
		node bench/web_bench.mjs $(WEB) --runs $(BENCH_RUNS) --json $(BENCHBUILD)/web-results.json
