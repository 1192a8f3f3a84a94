# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build program run install uninstall test clang clean

all: build

deps:
	scripts/install-deps

# Warnings are errors here, for the developers and CI; a packager's build that names its type keeps
# them warnings (CMakeLists.txt).
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DVARNOLI_WERROR=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs: the command, the whole program with its two halves, the bundled
# whisper-cli and llama-server (not the tests and benchmarks).
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target varnoli whisper_cpp llama_cpp

# Starts the running instance; without a display it runs offscreen.
run: program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then export QT_QPA_PLATFORM=offscreen; fi; \
	exec $(BUILD)/bin/varnoli

# Puts the program on PATH: ~/.local for a user, /usr/local for root, or PREFIX=<folder>.
PREFIX ?= $(if $(filter 0,$(shell id -u)),/usr/local,$(HOME)/.local)

# A finished build is installed as it stands: packages and the configure step come in only when the
# build folder was never configured, and the build brings only what is out of date.
install:
	$(if $(wildcard $(BUILD)/build.ninja),,$(MAKE) configure)
	cmake --build $(BUILD) -j $(JOBS) --target varnoli whisper_cpp llama_cpp
	scripts/install-program $(BUILD) $(PREFIX)

uninstall:
	scripts/uninstall-program $(PREFIX)

# The tests wait on the program (windows, sound, timers) about as much as they compute: half again as
# many tests as cores keeps the cores busy while some of them wait.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 / 2 )))

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 300 -j $(TEST_JOBS)

# Configures a folder for compiling only the program's libraries (not the tests, the benchmarks or
# whisper.cpp), each file without waiting for the libraries below its own; then compiles the
# objects of the libraries there. TebrinMain's four entry files are left out: their targets wait
# for links of the program.
libraries_only = -DCMAKE_OPTIMIZE_DEPENDENCIES=ON -DCMAKE_AUTOGEN_ORIGIN_DEPENDS=OFF \
	  -DVARNOLI_BUILD_TESTS=OFF -DVARNOLI_BUILD_BENCHMARKS=OFF
compile_libraries = ninja -C $(1) -j $(JOBS) $$(ninja -C $(1) -t targets all | \
	  sed -n '/^Sources\/TebrinMain\//d; s/^\(Sources\/.*\.o\): .*/\1/p')

# A second compiler over the program's own sources (the libraries' files, not the tests): clang
# finds what GCC lets pass, and the other way round. CI runs it after `make test`.
# It checks each file of the libraries in the same unity batches and writes no object
# (scripts/compile-check): making and linking the program is the GCC build's, which did it already.
CLANG_BUILD ?= build-clang
clang: deps
	cmake -S . -B $(CLANG_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DVARNOLI_WERROR=ON \
	  -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/scripts/compile-check $(libraries_only)
	$(call compile_libraries,$(CLANG_BUILD))

clean:
	rm -rf $(BUILD) $(CLANG_BUILD)
