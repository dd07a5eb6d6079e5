# Thin wrapper around CMake + Ninja.  `make run` starts the demo world,
# `make test` builds and runs every test.

BUILD      ?= build
CMAKE_FLAGS ?=
JOBS       ?= $(shell nproc)
CONFIG     ?= etc/tesmo.cfg

.PHONY: all deps build test run bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

run: build
	$(BUILD)/driver $(CONFIG)

bench:
	@scripts/install-deps --bench
	@cmake -S . -B build-bench -G Ninja -DBUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@for b in build-bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@python3 bench/compare.py --runner build-bench/lpc_run

clean:
	rm -rf build build-asan build-bench
