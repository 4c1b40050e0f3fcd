# make run: set up, build (Release), solve the bundled example.
# make test: set up, build, run the whole suite through CTest.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/small.stp

.PHONY: run test setup build build-release clean check-sanitizers check-tsan fuzz-build fuzz

setup:
	@./scripts/setup

build-release: setup
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DVORNHALT_TESTS=OFF -DVORNHALT_BENCH=OFF >/dev/null
	@cmake --build build-release -j $(JOBS) --target vornhalt

build: setup
	@cmake -S . -B build >/dev/null
	@cmake --build build -j $(JOBS)

run: build-release
	./build-release/vornhalt $(EXAMPLE)

# A failing run ends with the failed assertions again, so that they stand in the last lines.
test: build
	cd build && ctest --output-on-failure -j $(JOBS) || { \
	  echo "---- failed assertions ----"; \
	  grep -h -A6 ': Failure$$' Testing/Temporary/LastTest.log | cut -c1-300 | tail -40; exit 1; }

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (not in CI: slow).
# Leaks reported inside Graphviz, pango, cairo and fontconfig are the libraries' own
# (scripts/lsan.supp); every other report fails the test that caused it.
check-sanitizers: setup
	@cmake -S . -B build-sanitize -DVORNHALT_SANITIZE=ON -DVORNHALT_BENCH=OFF >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900

# The multi-threaded parts built with ThreadSanitizer (not in CI: slow): the graph core's arrays
# made from many threads, the engine (8 engines x 4 threads), the separators and the companion
# solver under threads, and the program with four threads on a hard instance. A race report
# makes the binary that found it end with status 66, and the target fail.
TSAN_INSTANCE ?= $(CURDIR)/../shared/instances/public/STP/PUC/hc6p.stp
check-tsan: setup
	@cmake -S . -B build-tsan -DVORNHALT_TSAN=ON -DVORNHALT_BENCH=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target graph_tests mip_stress separation_stress companion_stress vornhalt
	build-tsan/tests/graph/graph_tests
	build-tsan/tests/mip/mip_stress
	build-tsan/tests/bnc/separation_stress
	build-tsan/tests/companion/companion_stress
	build-tsan/vornhalt $(TSAN_INSTANCE) -t 30 -T 4 -o /dev/null

# The reader fuzz harness (clang's libFuzzer with ASan and UBSan); the set-up installs clang
# when asked (VORNHALT_FUZZ=1). `make fuzz FUZZ_SECONDS=600` runs it for ten minutes.
FUZZ_SECONDS ?= 600
fuzz-build:
	@VORNHALT_FUZZ=1 ./scripts/setup
	@cmake -S . -B build >/dev/null
	@cmake --build build -j $(JOBS) --target vornhalt_buildinfo
	@tests/io/fuzz/build.sh build build/stp_reader_fuzz

fuzz: fuzz-build
	@mkdir -p build/fuzz-corpus
	build/stp_reader_fuzz -max_len=4096 -timeout=10 -rss_limit_mb=2048 -max_total_time=$(FUZZ_SECONDS) \
	  build/fuzz-corpus tests/io/fuzz/seeds

clean:
	rm -rf build build-release build-sanitize
