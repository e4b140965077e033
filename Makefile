# Everything a fresh Debian 12 machine needs: `make run` and `make test` install what is missing first.

BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
PREFIX      ?= /usr/local
GENERATOR   := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
JOBS        ?= $(shell nproc)
SUDO        := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build and run time: the library's dependencies (OpenGL through libepoxy and Mesa's drivers), the
# font, the test and screenshot tools, and the libraries the benchmarks compare against (the SDL2
# add-ons, PhysFS).
DEBIAN_PACKAGES := cmake ninja-build g++ pkg-config \
  libsdl2-dev libpng-dev libjpeg62-turbo-dev zlib1g-dev libogg-dev libvorbis-dev libmpg123-dev \
  libfreetype-dev libfontconfig-dev libx11-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 fonts-ipafont-gothic \
  libgtest-dev libbenchmark-dev xvfb xauth xdotool x11-apps x11-utils imagemagick openbox \
  python3 python3-xlib python3-pil python3-numpy lame desktop-file-utils \
  libsdl2-image-dev libsdl2-ttf-dev libsdl2-mixer-dev libphysfs-dev

# `make fuzz` only: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_BUILD    ?= build-fuzz
FUZZ_SECONDS  ?= 60
# `make soak`: how long the game is played.
SOAK_SECONDS  ?= 600

.PHONY: all deps build run test test-plain test-asan test-tsan install bench fuzz fuzz-campaign fuzzers soak clean

all: build

# Installs those of the packages given that are missing.
define install_missing
@missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing missing packages:" $$missing; \
	    $(SUDO) apt-get update -qq && \
	    DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEBIAN_PACKAGES))

build: deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# The game reads GAZUMO/ and writes save/ relative to its working directory.
run: build
	cd assets && ../$(BUILD)/gazumo

test: test-plain test-asan

test-plain: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests that start threads (labelled "threads": the file-access threads, the audio mixer on
# SDL's audio thread, stream refills) under ThreadSanitizer. Only their programs are built.
TSAN_TARGETS := zq_core_tests zq_sound_tests zq_api_tests
test-tsan: deps
	@[ -f $(TSAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(TSAN_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_TSAN=ON -DZQ_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	    ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -L threads

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	@if [ -x $(BUILD)/bench/zq_bench ]; then ZQ_SOURCE_DIR=$(CURDIR) $(BUILD)/bench/zq_bench; else echo "no benchmarks built"; fi

# Every fuzz/<name>_fuzz.cpp, built with libFuzzer and both sanitizers, runs FUZZ_SECONDS on a
# copy of fuzz/corpus/<name>/ in $(FUZZ_BUILD)/fuzz/<name>/; what it finds is left in crashes/
# there (keep a fixed one in fuzz/crashes/<name>/ so every test run replays it). FUZZ_NAMES picks
# some of the harnesses. `make fuzz-campaign` runs each for an hour and merges the inputs of new
# coverage into fuzz/corpus/<name>/ (libFuzzer's -merge=1).
FUZZ_NAMES ?=
fuzz: fuzzers
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 0 $(FUZZ_NAMES)

fuzz-campaign: FUZZ_SECONDS = 3600
fuzz-campaign: fuzzers
	fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) 1 $(FUZZ_NAMES)

fuzzers: deps
	$(call install_missing,$(FUZZ_PACKAGES))
	@[ -f $(FUZZ_BUILD)/CMakeCache.txt ] || CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZQ_FUZZ=ON -DZQ_TESTS=OFF -DZQ_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers

# The game in the sanitizer build under Xvfb, played by scripted mouse input for SOAK_SECONDS:
# sanitizer reports, resident memory, tracked blocks at every title screen and work per frame.
# The report is also left in $(ASAN_BUILD)/soak-report.txt (the game's standard error beside it).
soak: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_BUILD_TYPE=Debug -DZQ_SANITIZE=ON -DZQ_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target gazumo
	/usr/bin/python3 tools/soak.py --binary $(ASAN_BUILD)/gazumo --assets assets \
	    --seconds $(SOAK_SECONDS) --report $(ASAN_BUILD)/soak-report.txt

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

-include tools/assets/assets.mk
