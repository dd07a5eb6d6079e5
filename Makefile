# Thin wrapper around CMake + Ninja.  `make run` starts the demo world,
# `make test` builds and runs every test.

BUILD      ?= build
CMAKE_FLAGS ?=
JOBS       ?= $(shell nproc)
CONFIG     ?= etc/tesmo.cfg

.PHONY: all deps build test run bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Tells how to connect (the first telnet port of the configuration), then
# runs the world until it is stopped.
run: build
	@scripts/run-world $(BUILD) $(CONFIG)

bench:
	@scripts/install-deps --bench
	@cmake -S . -B build-bench -G Ninja -DBUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@status=0; for b in build-bench/*_bench; do \
	  [ -x "$$b" ] || continue; \
	  "$$b" || { echo "bench: $$b failed" >&2; status=1; }; \
	done; \
	python3 bench/compare.py --runner build-bench/lpc_run || status=1; \
	python3 bench/regexp_compare.py --runner build-bench/lpc_run || status=1; \
	python3 bench/conn_load.py --driver build-bench/driver || status=1; \
	exit $$status

# Each fuzz target runs FUZZ_TIME seconds; an input that crashes, hangs or leaks
# is kept under tests/fuzz/regressions/<target>/, which `make test` replays.
FUZZ_TIME    ?= 60
FUZZ_BUILD   ?= build-fuzz
FUZZ_TARGETS ?= $(patsubst tests/fuzz/%_fuzz.cc,%,$(wildcard tests/fuzz/*_fuzz.cc))
FUZZ_FLAGS   ?= -timeout=60 -rss_limit_mb=4096 -max_len=8192

fuzz:
	@scripts/install-deps --fuzz
	@cmake -S . -B $(FUZZ_BUILD) -G Ninja -DFUZZ=ON -DCMAKE_C_COMPILER=clang \
	    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@status=0; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t tests/fuzz/regressions/$$t tests/fuzz/corpus/$$t; \
	  echo "fuzz: $$t for $(FUZZ_TIME)s"; \
	  $(FUZZ_BUILD)/$${t}_fuzz -max_total_time=$(FUZZ_TIME) $(FUZZ_FLAGS) \
	    -artifact_prefix=$(CURDIR)/tests/fuzz/regressions/$$t/ \
	    $(abspath $(FUZZ_BUILD))/corpus/$$t $(CURDIR)/tests/fuzz/corpus/$$t \
	    $$(sed 's|^|$(CURDIR)/|' tests/fuzz/seeds/$$t 2>/dev/null) || status=1; \
	done; exit $$status

clean:
	rm -rf build build-asan build-bench build-fuzz
