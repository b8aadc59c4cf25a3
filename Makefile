# Front door for the CMake build: `make`, `make run`, `make test`, `make package`.
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
WINDOWS_BUILD ?= build-windows
WEB_BUILD ?= build-web
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure build program run test test-sanitize package fuzz fuzz-run bench windows-configure windows windows-package test-windows web test-web \
  format format-check clean

all: build

# Configured on every build, so CMAKE_FLAGS given later still take effect.
configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the tests, benchmarks or fuzz targets.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target defmorph

# Converts the shipped example in a scratch folder: build/run/XOLT-PC.NEW.
run: program
	mkdir -p $(BUILD)/run
	cp examples/SAMPLE.DEF $(BUILD)/run/SAMPLE.DEF
	cd $(BUILD)/run && ../defmorph SAMPLE.DEF

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The Debian package of both programs: build/defmorph_<version>_<arch>.deb.
package: configure
	cmake --build $(BUILD) -j $(JOBS) --target defmorph defmorph-batch
	cd $(BUILD) && cpack -G DEB

# The same tests under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer, with warnings as errors.
test-sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DDEFMORPH_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
	  -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# The libFuzzer targets, built with clang under the sanitizers; fuzz-run
# runs each for FUZZ_SECONDS after replaying its kept regression inputs.
fuzz:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DDEFMORPH_FUZZ=ON -DDEFMORPH_TESTS=OFF \
	  -DDEFMORPH_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz-run: fuzz
	fuzz/run_all.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Benchmarks in a Release build at -O2: the conversions beside their peers,
# then the whole process over a size sweep beside cp, the floor and dd.
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DDEFMORPH_BENCH=ON -DDEFMORPH_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target defmorph defmorph-batch defmorph_bench defmorph_floor defmorph_copy_floor
	$(BENCH_BUILD)/bench/defmorph_bench --benchmark_repetitions=10 \
	  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	bench/compare.sh $(BENCH_BUILD)/defmorph
	bench/batch_compare.sh $(BENCH_BUILD)

# The Windows program, cross-built with MinGW-w64: build-windows/defmorph.exe.
windows-configure:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# The Windows archive alone: build-windows/defmorph-<version>-win64.zip with
# the stripped program, README.md, LICENSE and the documents README names.
windows-package: windows-configure
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target windows_package

# Its tests under Wine, in a Wine prefix of the build's own, with one Wine
# server kept for the whole run so that each test starts in milliseconds.
# The prefix is made or brought up to date first and its server left to
# finish that work (about 10 s for a new prefix, 3 s otherwise); then the
# kept server's own services are started with their output to /dev/null,
# since a test whose program started them would wait for their end.
# wineboot's status does not count: a 64-bit-only Wine reports its missing
# 32-bit half there. A failed test runs once more: now and then, on a fresh
# build, a program under Wine ends at once with status 1 and no output; a
# test that fails twice fails.
test-windows: windows
	cd $(WINDOWS_BUILD) && export WINEPREFIX=$$PWD/wine-prefix WINEDEBUG=-all && \
	  { wineboot --init || true; } && wineserver -w && wineserver -p && \
	  { wineboot </dev/null >/dev/null 2>&1 || true; } && \
	  { ctest --output-on-failure -j $(JOBS) --repeat until-pass:2; status=$$?; wineserver -k; exit $$status; }

# The page: the program in WebAssembly with Emscripten, in one HTML file,
# build-web/defmorph.html. Emscripten's JavaScript optimizer needs the
# system's node modules.
web:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS) --target defmorph_page

# The core's unit tests compiled like the page's module and run under node,
# then the page in headless Chromium, driven through chromedriver, and in
# headless Firefox ESR through its own remote protocol.
test-web: web program
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)
	cd $(WEB_BUILD) && ctest --output-on-failure -j $(JOBS)
	python3 tests/platform/web/page_test.py $(WEB_BUILD)/defmorph.html $(BUILD)/defmorph
	python3 tests/platform/web/page_test.py --firefox $(WEB_BUILD)/defmorph.html $(BUILD)/defmorph

# The C++ sources in the layout of .clang-format: `format` rewrites them,
# `format-check` (run by CI) only names what differs.
format:
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format -i

format-check:
	git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(WINDOWS_BUILD) $(WEB_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
