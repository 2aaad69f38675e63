# The front door. `make demo` and `make test` do all set-up on a fresh Debian machine.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

BUILD_PACKAGES := build-essential cmake pkg-config libcli11-dev
TEST_PACKAGES := libgtest-dev libvterm-dev dosfstools mtools util-linux e2fsprogs clang-format
DEMO_PACKAGES := dosfstools mtools
BENCH_PACKAGES := libbenchmark-dev time
# The floppy-vm harness (run-in-vm) that bench-floppy boots; it sits beside the project root.
FLOPPY_VM ?= ../shared/floppy-vm
# The qiv binary the benchmarks measure; empty: they build build-release/qiv from this tree.
QIV ?=

.PHONY: all build test demo bench bench-floppy install clean format

all: build

build:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

# Every test, in the normal build and in the sanitizer (ASan + UBSan) build.
test:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQIV_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)
	cd build && ctest -j$(JOBS) --output-on-failure
	cd build-asan && ctest -j$(JOBS) --output-on-failure

demo:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DEMO_PACKAGES)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target qiv
	scripts/demo.sh build/qiv build/demo

bench:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES) $(DEMO_PACKAGES)
	bench/run.sh $(QIV)

# qiv against the Linux floppy driver on a controller with a real drive's timing (in VMs, ~11 min).
bench-floppy:
	scripts/setup-debian.sh $(BUILD_PACKAGES) dosfstools
	FLOPPY_VM=$(FLOPPY_VM) bench/floppy.sh $(QIV)

install: build
	cmake --install build --prefix $(PREFIX)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-release bench/out
