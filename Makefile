# The front door: `make run` and `make test` set up everything they need.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# make test builds with warnings as errors; a plain make does not, so that a
# newer compiler's new warning never stops someone from running the viewer.
WERROR ?= OFF
test: WERROR = ON

PREFIX ?= /usr/local

.PHONY: all deps configure build asan fuzz tidy run test bench gallery video memcheck folder install uninstall deb clean

all: build

# What to install: the viewer's needs, and those of the target asked for.
DEPS = run
test: DEPS += test
tidy: DEPS += test
bench: DEPS += bench
fuzz: DEPS += fuzz
memcheck: DEPS += memcheck
gallery: DEPS += export
video: DEPS += export
install: DEPS += export package
deb: DEPS += export package

deps:
	@scripts/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DIFSMORPH_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Everything again with AddressSanitizer and UndefinedBehaviorSanitizer.
asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIFSMORPH_SANITIZE=ON \
	  -DIFSMORPH_WERROR=$(WERROR)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# libFuzzer on the parameter file reader, the file list parser and the checker.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DIFSMORPH_FUZZ=ON -DIFSMORPH_SANITIZE=ON -DBUILD_TESTING=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target params_fuzz filelist_fuzz check_fuzz
	scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

run: build
	@if [ -z "$$DISPLAY" ]; then echo "make run: no display (DISPLAY is not set); start an X server or use ssh -X"; exit 1; fi
	$(BUILD)/shell/ifsmorph

# clang-tidy on the sources, with the checks and reasons in .clang-tidy.
tidy: build
	scripts/tidy.sh $(BUILD) $(JOBS)

# clang-tidy, a short fuzz run, the sanitized tests, then every test of the
# plain build.
test: build asan
	scripts/tidy.sh $(BUILD) $(JOBS)
	$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --no-tests=error -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# The renderer: median of 15 runs each, interleaved so that both see the same
# machine; the ratio is what to compare between machines. Then the window
# beside its fair floor, each in an Xvfb of its own, taking turns, medians of
# 7 rounds of a second at each size, and the density view's frames a second
# there and its time to 100 samples a pixel. Then the exporter's stages, encoders and
# whole exports, 5 runs each, interleaved too, ending with the export on every
# core against the same frames drawn with no output; the blend per call. Then
# the density renderer against a naive loop, its scaling, one 1920 x 1080
# still and a whole density animation (the bundled morph's 600 frames at
# 1280 x 720, an mp4), each drawn by the exporter, which says how long it took;
# last a 16384 x 16384 print in strips under --memory 4G, its time, peak
# memory and strips.
bench: build
	$(BUILD)/bench/ifsmorph_bench --benchmark_repetitions=15 --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BUILD)/bench.json --benchmark_out_format=json
	scripts/bench-window.py $(BUILD) $(BUILD)/bench-window.json
	@scripts/bench-ratio.py $(BUILD)/bench.json $(BUILD)/bench-window.json --page docs/performance.md
	scripts/bench-density-view.py $(BUILD)
	$(BUILD)/bench/ifsmorph_export_bench --benchmark_repetitions=5 --benchmark_min_time=0.2 \
	  --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BUILD)/export-bench.json --benchmark_out_format=json > /dev/null
	@scripts/export-bench-report.py $(BUILD)/export-bench.json --page docs/performance.md
	$(BUILD)/bench/ifsmorph_blend_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD)/bench/density_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
	  --benchmark_enable_random_interleaving=true \
	  --benchmark_out=$(BUILD)/density-bench.json --benchmark_out_format=json > /dev/null
	@scripts/density-bench-report.py $(BUILD)/density-bench.json --page docs/performance.md
	@echo "1920 x 1080 fern at quality 1000 on every core, samples to PNG (load average $$(cut -d' ' -f1 /proc/loadavg)):"
	@$(BUILD)/export/ifsmorph-export samples/fern.ifs --quality 1000 --size 1920x1080 \
	  -o $(BUILD)/density-fern-1080.png
	@echo "the bundled morph, 600 density frames at 1280 x 720, quality 100, as an mp4 (load average $$(cut -d' ' -f1 /proc/loadavg)):"
	@$(BUILD)/export/ifsmorph-export samples/list.txt --quality 100 --size 1280x720 -o $(BUILD)/density-morph-720.mp4
	@scripts/density-poster-bench.py $(BUILD)/export/ifsmorph-export samples/leaf.ifs $(BUILD)/density-poster.png \
	  --preset print --quality 5
	@rm -f $(BUILD)/density-poster.png
	@scripts/tone-bench.py $(BUILD)/export/ifsmorph-export --page docs/performance.md

# The README's pictures, drawn by ifsmorph-export from the bundled keyframes.
gallery: build
	scripts/gallery.sh $(BUILD)/export/ifsmorph-export

# The README's animation: the bundled morph as density pictures, every 5th
# frame, 12 a second, one whole cycle that loops without a seam, its maps
# turned rather than squashed and its path smooth through the keyframes.
video: build
	$(BUILD)/export/ifsmorph-export samples/list.txt --quality 150 --blend polar --curve smooth \
	  --size 256x256 --frames 0-599 --every 5 --fps 12 -o docs/morph.webp

memcheck: build
	scripts/memcheck.sh $(BUILD)/shell/ifsmorph

# A viewer folder of your own, outside the build: make folder DIR=~/my-morph
# The name goes to the script through the environment, as typed: make would
# expand a $ in it and the shell quotes and backquotes. A leading ~/ is the
# home folder, as in bash, since dash leaves it to us.
folder: export IFSMORPH_DIR = $(value DIR)
folder: build
	@if [ -z "$$IFSMORPH_DIR" ]; then echo "usage: make folder DIR=~/my-morph"; exit 1; fi
	@dir=$$IFSMORPH_DIR; case $$dir in "~/"*) dir=$$HOME/$${dir#"~/"};; esac; \
	  scripts/make-folder.sh $(BUILD)/shell/ifsmorph "$$dir" $(BUILD)/export/ifsmorph-export

# Both programs, their samples and man pages under PREFIX (DESTDIR= stages
# them elsewhere); $(BUILD)/install_manifest.txt lists what was written.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# What the last make install wrote, by its manifest, and the folders it made;
# give the same DESTDIR.
uninstall:
	scripts/uninstall.sh "$(BUILD)" "$(DESTDIR)"

# The Debian package, for apt install ./$(BUILD)/ifsmorph_*.deb
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
