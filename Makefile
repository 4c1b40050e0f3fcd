# make run: set up, build (Release), solve the bundled example.
# make test: set up, build, run the whole suite through CTest.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/small.stp

.PHONY: run test setup build build-release clean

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

test: build
	cd build && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-release
