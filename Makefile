# The two commands of the README: `make run` and `make test`.
# Both install what is missing first (tools/install-deps.sh), then build.

JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_DIR ?= build-test
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 30
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DROOMTINT_WERROR=ON
endif
# ccache, when installed, shares compiled objects between build directories
# and checkouts (paths are taken relative to the checkout).
CCACHE := $(shell command -v ccache 2>/dev/null)
ifneq ($(CCACHE),)
CMAKE_FLAGS += -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE)
FUZZ_CMAKE_FLAGS := -DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE) -DCMAKE_C_COMPILER_LAUNCHER=$(CCACHE)
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif

.PHONY: all deps deps-ui build run package test bench fuzz clean

all: build

deps:
	@tools/install-deps.sh

# The browser test's needs: Chromium, Node.js with npm, and playwright-core.
deps-ui:
	@tools/install-deps.sh ui
	@# npm leaves node_modules/.package-lock.json; a newer lock file asks for a new install.
	@[ tests/ui/node_modules/.package-lock.json -nt tests/ui/package-lock.json ] || \
		(cd tests/ui && npm ci --no-audit --no-fund)

# What runs: the program and its two libraries (the page needs no build). The
# tests are built by `make test` (in $(TEST_DIR)), the benchmarks by `make bench`.
build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMTINT_TESTS=OFF \
		-DROOMTINT_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory

# Serves the user interface for a workspace in run/ (seeded with the sample
# rooms and catalogue when it is new or empty) and prints the address to open.
run: build
	$(BUILD_DIR)/roomtint -C run --seed serve

# A Debian package of the program in $(BUILD_DIR) (roomtint_VERSION_ARCH.deb).
package: build
	@tools/install-deps.sh package
	@cd $(BUILD_DIR) && cpack -G DEB

# The tests run under AddressSanitizer and UndefinedBehaviorSanitizer (in
# $(TEST_DIR)), then again under ThreadSanitizer (in $(TSAN_DIR)), each
# build without the benchmarks. CTest also runs the browser and page tests
# (ui.*) in headless Chromium; they drive the program as a user would and run
# once, in the first build.
TSAN_OPTIONS ?= halt_on_error=0 second_deadlock_stack=1
test: deps deps-ui
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DROOMTINT_SANITIZE=ON -DROOMTINT_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS) -- --no-print-directory
	@cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DROOMTINT_TSAN=ON -DROOMTINT_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) -- --no-print-directory
	@cd $(TSAN_DIR) && TSAN_OPTIONS="$(TSAN_OPTIONS)" ctest --output-on-failure -j $(JOBS) -E '^ui\.'

# The libFuzzer targets of fuzz/, built with clang in $(FUZZ_DIR) and run one
# after the other for FUZZ_SECONDS each (see fuzz/run.sh).
fuzz:
	@tools/install-deps.sh fuzz
	@cmake -S fuzz -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ $(FUZZ_CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) -- --no-print-directory
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(FUZZ_DIR)

# The benchmarks, built beside the program in $(BUILD_DIR).
bench: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROOMTINT_TESTS=OFF \
		-DROOMTINT_BENCH=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) -- --no-print-directory
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(TSAN_DIR) $(FUZZ_DIR)
