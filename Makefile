# The commands a newcomer types: `make run` builds and opens the viewer, `make test` builds and runs every test.
# Both install what is missing first (as root, from Debian's archive): `make run` only what the viewer needs.
BUILD ?= build
# Each host build gets its own Windows build beside it: build -> build-win.
WIN_BUILD ?= $(BUILD)-win
SAN_BUILD ?= build-asan
# The page, built with emscripten beside the host build whose generator writes its built-in font.
WEB_BUILD ?= build-web
# The benchmarks build apart, always optimised as shipped, so no test or debug setting skews them.
BENCH_BUILD ?= $(BUILD)-bench
# The Windows build's flags: optimised as the host build is, without the debug information its installer strips and
# its archive has no use for, which took a quarter of its compile time. WIN_CXX_FLAGS="-O2 -g -DNDEBUG" keeps it
# for debugging under Wine.
WIN_CXX_FLAGS ?= -O2 -DNDEBUG
CMAKE_FLAGS ?=
# A host build folder that `make run` or `make windows` makes leaves the tests out, so neither needs their packages;
# `make build` and `make test` turn them on, and a folder that has them keeps them.
HOST_CONFIGURE = cmake -S . -B $(BUILD) -G Ninja $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DBREVANT_TESTS=OFF) \
  $(CMAKE_FLAGS)

.PHONY: all deps run-deps build run test windows web package sanitized fuzz memcheck bench clean

all: build

deps:
	scripts/install-deps.sh test

run-deps:
	scripts/install-deps.sh run

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DBREVANT_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)

# The viewer and its default assets alone: no test program, no benchmark.
run: run-deps
	$(HOST_CONFIGURE)
	cmake --build $(BUILD) --target brevant assets
	scripts/run-viewer.sh $(BUILD)

# The Windows executable, cross-built with mingw-w64 beside copies of the host generators' assets and icon.
windows: run-deps
	scripts/install-deps.sh windows
	$(HOST_CONFIGURE)
	cmake --build $(BUILD) --target assets
	scripts/debian-source.sh meshoptimizer $(WIN_BUILD)/meshoptimizer-source src/meshoptimizer.h
	cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DBREVANT_HOST_BUILD_DIR=$(abspath $(BUILD)) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(WIN_CXX_FLAGS)"
	cmake --build $(WIN_BUILD)

# The page: build-web/index.html with its index.js and index.wasm, viewer mode in the browser (README, "In the
# browser"). Emscripten and zlib's source from Debian (scripts/install-deps.sh web); emscripten's node tools need
# the machine's node to find Debian's node modules.
web: run-deps
	BREVANT_WEB_SOURCES=$(abspath $(WEB_BUILD))/sources scripts/install-deps.sh web
	$(HOST_CONFIGURE)
	cmake --build $(BUILD) --target assets
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DBREVANT_TESTS=OFF -DBREVANT_TOOLS=OFF -DBREVANT_HOST_BUILD_DIR=$(abspath $(BUILD)) \
	  -DBREVANT_ZLIB_SOURCE=$(abspath $(WEB_BUILD))/sources/zlib \
	  -DBREVANT_MESHOPTIMIZER_SOURCE=$(abspath $(WEB_BUILD))/sources/meshoptimizer $(CMAKE_FLAGS)
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD)

# The Debian package, $(BUILD)/packages/brevant_VERSION_ARCH.deb, with its dependencies worked out by
# dpkg-shlibdeps, and the Windows archive, $(WIN_BUILD)/packages/brevant-VERSION-win64.zip, both through CPack;
# and the Windows installer beside the archive, brevant-VERSION-win64-setup.exe, through NSIS.
# make test checks all three (tests/e2e/test_install.py and test_windows_install.py, which pack their own copies).
package: build windows
	cd $(BUILD) && cpack
	cd $(WIN_BUILD) && cpack
	cmake --build $(WIN_BUILD) --target installer

# The unit tests and the viewer once more, with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitized: deps
	cmake -S . -B $(SAN_BUILD) -G Ninja -DBREVANT_SANITIZE=ON
	cmake --build $(SAN_BUILD) --target brevant brevant_unit_tests

# Each libFuzzer target for FUZZ_SECONDS (default 120) or FUZZ_RUNS executions; findings land in
# tests/fuzz/regressions/, which the unit tests replay.
fuzz: deps
	scripts/install-deps.sh fuzz
	scripts/fuzz.sh

# The viewer under valgrind's memcheck for a few hundred frames (a minute or two; not part of test).
memcheck: build
	scripts/install-deps.sh memcheck
	python3 scripts/memcheck.py $(BUILD) --frames 300

# Every benchmark row against its floor or peer, as one table (docs/benchmarks.md; not part of test). The frame-loop
# row's peer, last round's build, is built once from its commit into $(BENCH_BUILD)-prev (bench/previousBuild.py).
bench: deps
	scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVANT_BENCH=ON -DBREVANT_TESTS=OFF
	cmake --build $(BENCH_BUILD) --target bench_programs
	python3 bench/run.py --build $(BENCH_BUILD)

test: build windows sanitized
	BREVANT_WINDOWS_BUILD_DIR=$(abspath $(WIN_BUILD)) BREVANT_SANITIZED_BUILD_DIR=$(abspath $(SAN_BUILD)) ctest --test-dir $(BUILD) --output-on-failure -j2

clean:
	rm -rf $(BUILD) $(WIN_BUILD) $(SAN_BUILD) $(WEB_BUILD) $(BENCH_BUILD) $(BENCH_BUILD)-prev build-fuzz
