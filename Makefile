# The front door: `make run` and `make test` set up everything they need.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench gallery clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "make run: no display (DISPLAY is not set); start an X server or use ssh -X"; exit 1; fi
	$(BUILD)/shell/ifsmorph

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Median of 15 runs each; the ratio is what to compare between machines.
bench: build
	$(BUILD)/bench/ifsmorph_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true \
	  --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json
	@scripts/bench-ratio.py $(BUILD)/bench.json

# The README's pictures, drawn by ifsmorph-still from the bundled keyframes.
gallery: build
	scripts/gallery.sh $(BUILD)/still/ifsmorph-still

clean:
	rm -rf $(BUILD)
