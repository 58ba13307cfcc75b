# The two commands of the README: `make run` and `make test`. Everything else is a helper.
SHELL := /bin/bash
.SHELLFLAGS := -o pipefail -c
.DEFAULT_GOAL := test

# Seconds for each fuzzer; unset, `make test` gives the document decoder 40 s, the script
# decoder 20 s and the service protocol's decoder 15 s.
FUZZ_SECONDS ?=
DOCUMENT_FUZZ_SECONDS = $(or $(FUZZ_SECONDS),40)
SCRIPT_FUZZ_SECONDS = $(or $(FUZZ_SECONDS),20)
PROTOCOL_FUZZ_SECONDS = $(or $(FUZZ_SECONDS),15)
# The keyboard layout data the typing benchmark needs inside the VM, where the sink looks it up.
XKB_BASE = $(shell pkg-config --variable=xkb_base xkeyboard-config)
XKB_FILES = $(shell find -L $(addprefix $(XKB_BASE)/,rules keycodes types compat symbols) -type f)
# Threaded suites that also run under ThreadSanitizer.
TSAN_TARGETS := support_tests storage_tests engine_tests actions_tests platform_sim_tests permissions_tests environment_tests service_tests


.PHONY: deps configure build check fuzz-build test test-plain test-asan test-tsan format format-check run install deb bench bench-app bench-vm fuzz fuzz-smoke clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset dev >/dev/null
	cmake --build --preset dev

test: deps format-check test-plain test-asan test-tsan fuzz-smoke
	@echo "All tests passed."

# Day-to-day: the plain build and its suites without the VM, the desktops and the pictures (a few
# minutes). `make test` stays the full gate.
check: build
	ctest --preset check

test-plain: build
	ctest --preset dev

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan
	ctest --preset asan

test-tsan: deps
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan --target $(TSAN_TARGETS)
	ctest --preset tsan

format-check: deps
	@files=$$(git ls-files '*.cpp' '*.h'); \
	[ -z "$$files" ] || clang-format --dry-run --Werror $$files

format: deps
	git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

# The tray application from the build tree. "Allow" runs only the installed access helper, so
# input access needs `sudo make install` once (or the package).
run: build
	build/dev/src/app/brindlewave

# Everything the project installs (the application, the tool, the access helper, the input
# service and their system files), optimised, under PREFIX (/usr/local unless given). The
# helper runs as root, so it must be installed by root: the files are installed with sudo. Under
# `sudo make install` the build itself still runs as the user who called sudo, so the build
# folder stays theirs.
PREFIX ?= /usr/local
AS_USER := $(if $(and $(SUDO_USER),$(filter 0,$(shell id -u))),sudo -u $(SUDO_USER) --preserve-env=CCACHE_BASEDIR,)
AS_ROOT := $(if $(filter 0,$(shell id -u)),,sudo)
install: deps
	$(AS_USER) cmake --preset release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	$(AS_USER) cmake --build --preset release
	$(AS_ROOT) cmake --install build/release

# The Debian package build/deb/brindlewave_<version>_<architecture>.deb, checked with lintian
# when it is installed; its own optimised build, so it is not part of `make test`.
deb: deps
	scripts/build-deb

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release
	build/release/bench/storage_bench
	build/release/bench/engine_bench
	build/release/bench/focus_watcher_bench

# Start-up to the tray icon, idle memory and the panel's opening of the tray application beside a
# bare tray icon, optimised build, on a private X server with a tray.
bench-app: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target brindlewave tray_floor
	bench/app/app-bench build/release/src/app/brindlewave build/release/bench/tray_floor

# Key latency through the Linux backend on a real kernel, beside a minimal forwarder, in the
# test VM (qemu, TCG). Not part of `make test`.
bench-vm: deps
	cmake --preset release >/dev/null
	cmake --build --preset release --target vm_latency_bench vm_typing_pace_bench brindlewave-inputd
	tests/vm/run-in-vm --file build/release/src/service/brindlewave-inputd=/usr/libexec/brindlewave/brindlewave-inputd \
		--env BRINDLEWAVE_INPUTD=/usr/libexec/brindlewave/brindlewave-inputd \
		build/release/vm-cache build/release/bench/vm_latency_bench
	VM_TIMEOUT=900 tests/vm/run-in-vm $(foreach file,$(XKB_FILES),--file $(file)=$(file)) \
		build/release/vm-cache build/release/bench/vm_typing_pace_bench

build/fuzz/.configured: CMakeLists.txt CMakePresets.json
	cmake --preset fuzz >/dev/null
	@touch $@

fuzz-build: deps build/fuzz/.configured
	cmake --build --preset fuzz --target document_decoder_fuzz script_step_fuzz protocol_decoder_fuzz

# Runs the document decoder's fuzzer, seeded from the test documents, then the simulation script
# decoder's, seeded with the lines of the scenario scripts, one per file, then the service
# protocol's.
fuzz-smoke: fuzz-build
	@mkdir -p build/fuzz/corpus/document build/fuzz/corpus/script
	@rm -rf build/fuzz/seeds/script && mkdir -p build/fuzz/seeds/script
	@sort -u tests/scenarios/*.jsonl | split -l 1 - build/fuzz/seeds/script/line-
	build/fuzz/fuzz/document_decoder_fuzz -max_total_time=$(DOCUMENT_FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/document tests/fixtures/documents 2>&1 | tail -n 12
	build/fuzz/fuzz/script_step_fuzz -max_total_time=$(SCRIPT_FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/script build/fuzz/seeds/script 2>&1 | tail -n 12
	@mkdir -p build/fuzz/corpus/protocol
	build/fuzz/fuzz/protocol_decoder_fuzz -max_total_time=$(PROTOCOL_FUZZ_SECONDS) -print_final_stats=1 \
	  build/fuzz/corpus/protocol 2>&1 | tail -n 12

fuzz: FUZZ_SECONDS := 600
fuzz: fuzz-smoke

clean:
	rm -rf build
