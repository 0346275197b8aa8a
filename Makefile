# The two set-up commands for a fresh machine:
#   make run       build a release binary and run it in this terminal
#   make test      install what the tests need, build with sanitizers, run every test
#                  (and the format check, clang-tidy, and the tests as a release build)
# and the others:
#   make fuzz      run each libFuzzer target (clang++) for FUZZ_TIME seconds
#   make bench     the benchmarks: bytes, timing and frames
#   make pictures  the README's pictures, from the real program
#   make dos-pictures  the DOS program's screens in DOSBox, docs/ahn-dos-*.svg
#   make windows   cross-build build/windows/ahn.exe for the Windows console (mingw-w64)
#   make dos       build build/dos/ahn.com, the DOS program (g++ -m16)
#   make art       the title page as an ANSI art file, docs/ahn-title.ans
#   make web       the program in a web page, build/web; make web-serve serves it
#   make install / make uninstall
#   make deb       the Debian package, build/deb/ahn_VERSION_ARCH.deb

BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := $(BUILD)/release
TESTBUILD  := $(BUILD)/test
RELTESTBUILD := $(BUILD)/test-release
FUZZBUILD  := $(BUILD)/fuzz
FUZZ_CXX   ?= clang++
FUZZ_TIME  ?= 300
PICTURES   := $(BUILD)/pictures
WINDOWS    := $(BUILD)/windows
WINTEST    := $(BUILD)/test-windows
WINE_TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake
PREFIX     ?= /usr/local

.PHONY: all build run test test-deps test-release tidy fuzz fuzz-build fuzz-smoke clean
.PHONY: pictures art install uninstall format format-check windows windows-test-build
.PHONY: web web-deps web-serve dos

all: build

build:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	@$(RELEASE)/ahn

test-deps:
	@tools/install-test-deps.sh

# The web page's tests need the page, and chromium besides.  The Windows
# build's tests come first: the POSIX tests run its ahn.exe under wine, in
# the prefix its own tests made.  The DOSBox tests run build/dos/ahn.com.
test: WEB_DEPS_FLAGS := --browser
test: test-deps web windows-test-build dos
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DAHN_TESTS=ON -DAHN_SANITIZE=ON \
		-DAHN_WEB_DIR=$(abspath $(WEB)) -DAHN_DOS_COM=$(abspath $(DOS))/ahn.com \
		-DAHN_WINDOWS_EXE=$(abspath $(WINTEST))/ahn.exe -DAHN_WINEPREFIX=$(abspath $(WINTEST))/wineprefix >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	@$(MAKE) --no-print-directory format-check
	@$(MAKE) --no-print-directory tidy
	@$(MAKE) --no-print-directory fuzz-smoke
	cd $(WINTEST) && ctest --output-on-failure -j $(JOBS)
	cd $(TESTBUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory test-release

# The tests built as a release (-O2, no sanitizers) pass too: the optimiser
# sees other code, and g++ warns of other things there.
test-release:
	cmake -S . -B $(RELTESTBUILD) -DCMAKE_BUILD_TYPE=Release -DAHN_TESTS=ON >/dev/null
	cmake --build $(RELTESTBUILD) -j $(JOBS)
	cd $(RELTESTBUILD) && ctest --output-on-failure -j $(JOBS)

# clang-tidy with .clang-tidy's checks over the sources the test build
# compiles (the Windows, web and DOS backends are not in its compile
# database).
TIDY_FILES = $(shell git ls-files 'src/*.cpp' 2>/dev/null | grep -v -e '^src/console/windows/' -e '^src/console/web/' -e '^src/console/dos/')
tidy:
	@tools/install-packages.sh "make tidy" clang-tidy
	@test -f $(TESTBUILD)/compile_commands.json || { echo "make tidy: configure $(TESTBUILD) first (make test does)"; exit 1; }
	@printf '%s\n' $(TIDY_FILES) | xargs -P $(JOBS) -n 1 clang-tidy -p $(TESTBUILD) --quiet \
		--extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-sign-conversion >$(TESTBUILD)/tidy.log 2>&1 \
		|| { grep -E "(warning|error):" $(TESTBUILD)/tidy.log; echo "clang-tidy: see $(TESTBUILD)/tidy.log"; exit 1; }
	@echo "clang-tidy: every source meets .clang-tidy's checks."

# ahn.exe, linked statically: it needs no DLL beyond Windows' own.
windows:
	@tools/install-packages.sh "make windows" cmake make g++-mingw-w64-x86-64-posix
	cmake -S . -B $(WINDOWS) $(WINE_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(WINDOWS) -j $(JOBS)

# ahn.com for DOS: Debian's g++ in 16-bit mode, its 32-bit headers from
# g++-multilib, linked by GNU ld into one segment (cmake/dos-m16.cmake).
DOS        := $(BUILD)/dos
dos:
	@tools/install-packages.sh "make dos" cmake make g++ g++-multilib binutils
	cmake -S . -B $(DOS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/dos-m16.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(DOS) -j $(JOBS)

# ahn.exe and the pure tests, cross-built for wine.
windows-test-build:
	cmake -S . -B $(WINTEST) $(WINE_TOOLCHAIN) -DCMAKE_BUILD_TYPE=Debug -DAHN_TESTS=ON >/dev/null
	cmake --build $(WINTEST) -j $(JOBS)

# The web page: the program compiled by Debian's emscripten, whose tools need
# Debian's acorn on Node's path (its cache is prebuilt: EM_CACHE stays unset).
WEBBUILD   := $(BUILD)/web-build
WEB        := $(BUILD)/web
WEB_HOST   ?= 127.0.0.1
WEB_PORT   ?= 8080
EMENV      := NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
WEB_FILES  := web/index.html web/ahn-page.js web/ahn-keys.js web/ahn-canvas.js web/ahn-worker.js \
              web/ahn-offline.js web/ahn-sw.js web/favicon.svg web/ahn-og.png README.md \
              $(WEBBUILD)/ahn.js $(WEBBUILD)/ahn.wasm \
              node_modules/@xterm/xterm/css/xterm.css
# xterm.js and its WebGL addon from their ES-module builds, a third smaller,
# written by tools/web_pack.py as the classic scripts the page loads; it then
# stamps the service worker and writes a .gz and a .br beside each file.
WEB_MODULES := node_modules/@xterm/xterm/lib/xterm.mjs node_modules/@xterm/addon-webgl/lib/addon-webgl.mjs

web-deps:
	@tools/install-web-deps.sh $(WEB_DEPS_FLAGS)

web: web-deps
	$(EMENV) emcmake cmake -S . -B $(WEBBUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(EMENV) cmake --build $(WEBBUILD) -j $(JOBS)
	@rm -rf $(WEB) && mkdir -p $(WEB)
	cp $(WEB_FILES) $(WEB)/
	python3 tools/web_pack.py $(WEB) $(WEB_MODULES)

# Browsers load WebAssembly over HTTP only, not from file://.  The folder's
# .br and .gz go out as the browser accepts them (tools/web_serve.py);
# WEB_HOST=0.0.0.0 serves the other machines of the network too.
web-serve: web
	@WEB_HOST='$(WEB_HOST)' WEB_PORT='$(WEB_PORT)' python3 tools/web_serve.py $(WEB)

# The fuzz targets, built by CMake with clang++ in a folder of their own.
FUZZERS  := keys_fuzz telnet_fuzz probe_fuzz door32_fuzz
FUZZ_RUN  = $(FUZZBUILD)/fuzz/$(1) -timeout=10 -artifact_prefix=$(FUZZBUILD)/$(1)- $(FUZZBUILD)/corpus/$(1)

fuzz-build:
	cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DAHN_FUZZ=ON >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS) --target $(FUZZERS)

# Findings go to $(FUZZBUILD)/<target>-crash-*; each corpus grows run by run.
fuzz: fuzz-build
	@for f in $(FUZZERS); do mkdir -p $(FUZZBUILD)/corpus/$$f; done
	@for f in $(FUZZERS); do $(call FUZZ_RUN,$$f) -max_total_time=$(FUZZ_TIME) -print_final_stats=1 || exit 1; done

# A short run of each for make test, where clang++ can build libFuzzer targets.
fuzz-smoke:
	@mkdir -p $(FUZZBUILD)
	@if printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
		| $(FUZZ_CXX) -x c++ -fsanitize=fuzzer - -o $(FUZZBUILD)/probe >/dev/null 2>&1; then \
		$(MAKE) --no-print-directory fuzz-build && \
		for f in $(FUZZERS); do mkdir -p $(FUZZBUILD)/corpus/$$f && \
			$(call FUZZ_RUN,$$f) -runs=300000 -max_total_time=30 || exit 1; done; \
	else \
		echo "No $(FUZZ_CXX) with libFuzzer here: the fuzz runs are skipped."; \
	fi

# The README's pictures in docs/ and docs/ahn.cast, taken from the real
# program on a pseudo-terminal; then the web page's, from the page in
# headless Chromium, with its Open Graph image web/ahn-og.png.
pictures: test-deps
	cmake -S . -B $(PICTURES) -DCMAKE_BUILD_TYPE=Release -DAHN_TOOLS=ON >/dev/null
	cmake --build $(PICTURES) -j $(JOBS) --target ahn ahn_pictures
	$(PICTURES)/tools/ahn_pictures $(PICTURES)/ahn docs
	$(MAKE) --no-print-directory web WEB_DEPS_FLAGS=--browser
	node tools/pictures-web.mjs $(WEB) docs web

# The DOS program's three screens, docs/ahn-dos-*.svg, from its text memory
# in DOSBox.
.PHONY: dos-pictures
dos-pictures: test-deps dos
	cmake -S . -B $(PICTURES) -DCMAKE_BUILD_TYPE=Release -DAHN_TOOLS=ON >/dev/null
	cmake --build $(PICTURES) -j $(JOBS) --target ahn_dos_pictures
	$(PICTURES)/tools/ahn_dos_pictures $(abspath $(DOS))/ahn.com $(abspath $(PICTURES))/testing/CAPTURE.COM \
		$(abspath $(PICTURES))/dos docs

# The title page as an ANSI art file with a SAUCE record, docs/ahn-title.ans.
art: test-deps
	cmake -S . -B $(PICTURES) -DCMAKE_BUILD_TYPE=Release -DAHN_TOOLS=ON >/dev/null
	cmake --build $(PICTURES) -j $(JOBS) --target ahn_art
	$(PICTURES)/tools/ahn_art docs/ahn-title.ans

# PREFIX and DESTDIR as usual: make install PREFIX=/usr DESTDIR=/tmp/pkg.
# CMake's install rules, which the Debian package uses too.
install: build
	DESTDIR=$(DESTDIR) cmake --install $(RELEASE) --prefix $(PREFIX)

INSTALLED := bin/ahn bin/ahn-door share/man/man6/ahn.6 share/ahn/ahn-title.ans
uninstall:
	rm -f $(addprefix $(DESTDIR)$(PREFIX)/,$(INSTALLED))
	rmdir $(DESTDIR)$(PREFIX)/share/ahn 2>/dev/null || true

# The Debian package, built by dpkg-buildpackage from a copy of the tree in
# $(DEBBUILD) (debian/ holds its files).
DEBBUILD := $(BUILD)/deb
DEB_TOOLS := debhelper dpkg-dev lintian cmake g++ make

.PHONY: deb
deb:
	@tools/install-packages.sh "make deb" $(DEB_TOOLS)
	@tools/build-deb.sh . $(DEBBUILD)

clean:
	rm -rf $(BUILD)

# make bench: a release build with the benchmarks.  The key script runs on
# the real program in a pseudo-terminal and is measured against a reference
# encoder, then the presenter's micro-benchmarks run; the table goes to
# stdout, the figures to $(BENCHBUILD)/results.json (and .md).  Then 100
# telnet callers at once behind systemd-socket-activate (bench/callers.sh,
# figures in $(BENCHBUILD)/callers/results.json), and the DOS program in
# DOSBox (ahn_dos_bench, $(BENCHBUILD)/dos-results.json).  BENCH_RUNS
# runs of the script give the times' minimum, median and maximum.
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
	bench/callers.sh $(BENCHBUILD)
	$(MAKE) --no-print-directory dos && cmake --build $(BENCHBUILD) --target ahn_dos_bench && \
		$(BENCHBUILD)/bench/ahn_dos_bench $(abspath $(DOS))/ahn.com $(abspath $(BENCHBUILD))/testing/CAPTURE.COM $(abspath $(BENCHBUILD))/dos \
		--runs $(BENCH_RUNS) --json $(BENCHBUILD)/dos-results.json
	$(MAKE) --no-print-directory web WEB_DEPS_FLAGS=--browser && \
		node bench/web_bench.mjs $(WEB) --runs $(BENCH_RUNS) --json $(BENCHBUILD)/web-results.json

# The sources as .clang-format lays them out: make format rewrites them,
# format-check (part of make test) fails on any difference.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h' 2>/dev/null)

format:
	clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run --Werror $(FORMAT_FILES) && echo "Formatting: every file as .clang-format lays it out."
