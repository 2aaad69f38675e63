# The front door. `make demo` and `make test` do all set-up on a fresh Debian machine.
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)

BUILD_PACKAGES := build-essential cmake pkg-config libcli11-dev libssl-dev nlohmann-json3-dev libexpat1-dev
# The package test (in the Release build) makes the .deb and runs lintian on it.
TEST_PACKAGES := libgtest-dev libvterm-dev dosfstools mtools util-linux e2fsprogs clang-format \
	man-db dpkg-dev file lintian gddrescue sleuthkit libxml2-utils
DEMO_PACKAGES := dosfstools mtools
BENCH_PACKAGES := libbenchmark-dev time
DEB_PACKAGES := dpkg-dev file lintian
# The floppy-vm harness (run-in-vm) that bench-floppy and test-floppy boot; it sits beside the
# project root.
FLOPPY_VM ?= ../shared/floppy-vm
# The diskqiv binary the benchmarks measure; empty: they build build-release/diskqiv from this tree.
QIV ?=

# The project's own builds treat warnings as errors; a plain cmake build (a packager's) does not.
CONFIGURE := cmake -S . -DQIV_WERROR=ON
# What git sees of the working tree; nothing outside a git checkout.
TREE_STATE = { git status --porcelain --untracked-files=all 2>/dev/null || true; }

.PHONY: all build test test-floppy demo bench bench-floppy install deb clean format

all: build

build:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

# Every test, in the normal build and in the sanitizer (ASan + UBSan) build; and the tests that run
# the programs (label "binaries") once more on the Release build, the one `make deb` packages, whose
# optimiser brings warnings and behaviour of its own.
# The tests run in the source tree and write only inside temporary folders of their own: the working
# tree (every file git sees, untracked ones too) is the same after them as before, or the run fails.
test:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)
	$(CONFIGURE) -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQIV_SANITIZE=ON
	cmake --build build-asan -j$(JOBS)
	$(CONFIGURE) -B build-release-check -DCMAKE_BUILD_TYPE=Release -DQIV_DEBIAN_FLAGS=ON
	cmake --build build-release-check -j$(JOBS)
	$(TREE_STATE) >build/tree-before-tests
	cd build && ctest -j$(JOBS) --output-on-failure
	cd build-asan && ctest -j$(JOBS) --output-on-failure
	cd build-release-check && ctest -j$(JOBS) --output-on-failure -L binaries
	@$(TREE_STATE) | diff build/tree-before-tests - >&2 || \
		{ echo "make test: the tests left the working tree changed (above: < before, > after)" >&2; exit 1; }

# The cases only the Linux floppy driver shows (the driver's error policy a rescue leaves behind
# on every way it ends; every floppy format copied both ways, and the geometry the drive is given
# back with; the lines in words about a disk the driver refuses or will not write),
# each in a VM of the floppy-vm harness, 4 at a time (~1 min); outside `make test`, which never
# needs the VM. tests/floppy/run.sh, failures_in_words.sh and restore.sh say what each case checks.
test-floppy:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES)
	$(CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target diskqiv qivtool fdprobe bagcheck
	FLOPPY_VM=$(FLOPPY_VM) tests/floppy/run.sh build
	FLOPPY_VM=$(FLOPPY_VM) tests/floppy/geometry.sh build
	FLOPPY_VM=$(FLOPPY_VM) tests/floppy/failures_in_words.sh build/diskqiv
	FLOPPY_VM=$(FLOPPY_VM) tests/floppy/batch_box.sh build
	FLOPPY_VM=$(FLOPPY_VM) tests/floppy/restore.sh build

demo:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(TEST_PACKAGES) $(DEMO_PACKAGES)
	$(CONFIGURE) -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS) --target diskqiv qivtool
	scripts/demo.sh build/diskqiv build/demo

bench:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(BENCH_PACKAGES) $(DEMO_PACKAGES)
	bench/run.sh $(QIV)
	bench/verify.sh
	bench/fixity.sh

# diskqiv beside dd, qivtool rescue beside GNU ddrescue and qivtool restore beside dd writing and
# reading back, on the Linux floppy driver with a real drive's timing (in VMs, ~12 min).
bench-floppy:
	scripts/setup-debian.sh $(BUILD_PACKAGES) dosfstools mtools gddrescue
	FLOPPY_VM=$(FLOPPY_VM) bench/floppy.sh $(QIV)
	FLOPPY_VM=$(FLOPPY_VM) bench/floppy_restore.sh $(if $(QIV),$(dir $(QIV))qivtool)

install: build
	cmake --install build --prefix $(PREFIX)

# build-deb/diskqiv_VERSION-1_ARCH.deb, from a Release build without the tests and with Debian's
# hardening flags, held to Debian's rules by lintian: an error fails.
deb:
	scripts/setup-debian.sh $(BUILD_PACKAGES) $(DEB_PACKAGES)
	$(CONFIGURE) -B build-deb -DCMAKE_BUILD_TYPE=Release -DQIV_TESTS=OFF -DQIV_DEBIAN_FLAGS=ON
	cmake --build build-deb -j$(JOBS)
	rm -f build-deb/diskqiv_*.deb
	cd build-deb && cpack -G DEB
	lintian --fail-on error build-deb/diskqiv_*.deb
	@ls build-deb/diskqiv_*.deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-release build-release-check build-deb bench/out
