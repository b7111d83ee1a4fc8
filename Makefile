# The whole set-up on a fresh Debian machine: `make run` or `make test`.
PRESET ?= default
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test asan fuzz bench clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

# Starts the editor on the default device; until the editor exists, shows how to use qconv.
run: build
	@bash scripts/run.sh $(BUILD)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

asan:
	@$(MAKE) --no-print-directory test PRESET=asan

fuzz:
	@bash scripts/install-deps.sh
	@cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j $(JOBS)

bench: build
	@bash bench/run.sh $(BUILD)

clean:
	rm -rf build
