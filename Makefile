# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test clang clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Starts the running instance; without a display it runs offscreen.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then export QT_QPA_PLATFORM=offscreen; fi; \
	exec $(BUILD)/bin/varnoli

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 300 -j $(JOBS)

# A second compiler over the program (the libraries and varnoli, not the tests): clang finds what
# GCC lets pass, and the other way round. CI runs it after `make test`.
CLANG_BUILD ?= build-clang
clang: deps
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 \
	  -DVARNOLI_BUILD_TESTS=OFF -DVARNOLI_BUILD_BENCHMARKS=OFF
	cmake --build $(CLANG_BUILD) -j $(JOBS) --target varnoli

clean:
	rm -rf $(BUILD) $(CLANG_BUILD)
