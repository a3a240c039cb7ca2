# make demo: build both targets and tour the library on the stand-in engine, under Wine.
# make test: build both targets and run every test: native, with sanitizers (the thread sanitizer
# on the plug-in host), and under Wine.
# make dist: the release bundle dist/VORN-<version>-win32.zip (and the tree unpacked beside it).
NATIVE   := build/native
SANITIZE := build/sanitize
WINDOWS  := build/win32
FUZZ     := build/fuzz
TSAN     := build/tsan
JOBS     ?= $(shell nproc)
WINE_PREFIX := $(CURDIR)/$(WINDOWS)/wineprefix
TOUR     := $(sort $(wildcard demo/tour/*.vsc))
VERSION  := $(shell cat VERSION)
DIST     := dist
# Debian's Python, which python3-pefile serves (the bundle test reads the version resource).
DIST_PYTHON ?= /usr/bin/python3

.PHONY: all deps native sanitize windows fuzz fuzz-long build test test-native test-sanitize test-tsan test-windows test-fuzz demo demo-native bench manual dist test-dist replay clean

all: build

deps:
	@tools/install-deps.sh

native: deps
	cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(NATIVE) -j$(JOBS)

sanitize: deps
	cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON
	cmake --build $(SANITIZE) -j$(JOBS)

windows: deps
	cmake -S . -B $(WINDOWS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS) -j$(JOBS)
	@tools/wine-prefix.sh $(WINE_PREFIX)

# The fuzz target needs clang's libFuzzer; the same sources, built with clang.
fuzz: deps
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ) -j$(JOBS) --target exports_fuzzer decoder_fuzzer tracker_fuzzer tracker_player_fuzzer

build: native sanitize windows fuzz

test-native: native
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

test-sanitize: sanitize
	ctest --test-dir $(SANITIZE) --output-on-failure -j$(JOBS)

# The plug-in host under the thread sanitizer: plug-ins decode on threads of their own and call
# the library's output record while the host loads and removes plug-ins; and the engine's mixer,
# which renders on a device thread while the host plays and frees sounds and songs. Only what
# those tests need is built; any report fails the test that ran into it.
test-tsan: deps
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DVORN_TSAN=ON
	cmake --build $(TSAN) -j$(JOBS) --target vorn vorn_run unit_plugins unit_mixer play_through all_plugins standin_sound_devices unit_stream_device
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir $(TSAN) --output-on-failure -j$(JOBS) \
	    -R '^(OutputRelay|SystemLoader|WaveInput|PcmRing|MixerThread|ModuleMixerThread|StreamDevice)[.]|^plugins[.]|^standin[.]SoundDevice[.]'

# Windows programs run under Wine; those that open windows need a display, so the whole
# Windows suite runs on a virtual X server.
test-windows: windows
	xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(WINDOWS) --output-on-failure -j$(JOBS)

# A bounded fuzzing session over every export (seeded, so a run is repeatable).
test-fuzz: fuzz
	ctest --test-dir $(FUZZ) -R '^fuzz' --output-on-failure

# A long session (not part of make test): at least FUZZ_CALLS export calls on FUZZ_WORKERS cores
# (JOBS when given, else 4). FUZZ_SEED chooses the workers' seeds; each seed has a corpus of its
# own (build/fuzz/fuzz-long/seed-N), so sessions with two seeds search apart.
FUZZ_CALLS   ?= 10000000
ifeq ($(origin JOBS),command line)
FUZZ_WORKERS ?= $(JOBS)
else
FUZZ_WORKERS ?= 4
endif
FUZZ_SEED    ?= 1
# Then the corpus is replayed through a build for clang's source coverage (build/fuzz-coverage).
FUZZ_COVERAGE := build/fuzz-coverage
COVERAGE_FLAGS := -fprofile-instr-generate -fcoverage-mapping
fuzz-long: fuzz
	cmake -S . -B $(FUZZ_COVERAGE) -DCMAKE_BUILD_TYPE=Debug -DVORN_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  "-DCMAKE_C_FLAGS=$(COVERAGE_FLAGS)" "-DCMAKE_CXX_FLAGS=$(COVERAGE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
	  -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate -DCMAKE_MODULE_LINKER_FLAGS=-fprofile-instr-generate
	cmake --build $(FUZZ_COVERAGE) -j$(JOBS) --target exports_fuzzer
	FUZZ_SEED=$(FUZZ_SEED) tests/fuzz/fuzz_long.sh $(FUZZ)/bin/exports_fuzzer $(FUZZ)/fuzz-long/seed-$(FUZZ_SEED) \
	  $(FUZZ_CALLS) $(FUZZ_WORKERS) $(FUZZ_COVERAGE)/bin/exports_fuzzer

test: test-native test-sanitize test-tsan test-windows test-fuzz test-dist

# The tour on real time: heard where the machine has a sound device, and its mix written to
# tour-mix.wav here either way.
demo: windows
	cd $(WINDOWS)/bin && VORN_STANDIN_MIX_WAV='Z:$(subst /,\,$(CURDIR))\tour-mix.wav' WINEPREFIX=$(WINE_PREFIX) \
	  ../../../tools/wine-run.sh vorn_run.exe --real-time VORN.dll $(addprefix ../../../,$(TOUR))
	soxi $(WINDOWS)/demo-files/recording.wav
	soxi tour-mix.wav

demo-native: native
	cd $(NATIVE)/bin && ./vorn_run ./VORN.so $(addprefix ../../../,$(TOUR))

# The stand-in engine against the real engine's transcripts: the table of every run, on both builds.
replay: native windows
	@ctest --test-dir $(NATIVE) -R '^engine_replay[.]summary$$' -V > $(NATIVE)/replay.log; status=$$?; \
	  echo "native:"; sed -n 's/^[0-9]*: //p' $(NATIVE)/replay.log; exit $$status
	@xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(WINDOWS) -R '^engine_replay[.]summary$$' -V > $(WINDOWS)/replay.log; \
	  status=$$?; echo "under Wine:"; sed -n 's/^[0-9]*: //p' $(WINDOWS)/replay.log; exit $$status

# Speed is measured here, never asserted in tests (Release build of the native tree).
bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j$(JOBS) --target boundary_benchmark boundary_count decode_timing mixer_benchmark tracker_render_timing
	sh tests/fixtures/make_fixtures.sh build/bench/fixtures
	FIXTURES=$(CURDIR)/build/bench/fixtures python3 benchmarks/ratio_table.py build/bench/bin
	python3 benchmarks/decode_ratio.py build/bench/bin build/bench/decoding
	sh tools/fetch_module_corpus.sh
	build/bench/bin/tracker_render_timing build/module-corpus

# The HTML manual from docs/ (pages in the order of docs/README.md); needs only Python and pandoc.
manual:
	@tools/install-deps.sh manual
	python3 tools/manual.py render build/manual

# The release bundle: stripped VORN.dll (symbols in a debug zip beside it), header, import
# libraries, manual, stand-in engine, sample plug-ins, the tour. The same commit gives the same zip.
dist: windows manual
	python3 tools/make_dist.py --build $(WINDOWS) --manual build/manual --out $(DIST)

# The bundle on its own: unpacked outside the tree, run in a fresh Wine prefix.
test-dist: dist
	xvfb-run -a -s "-screen 0 1280x1024x24" $(DIST_PYTHON) tests/dist/check_bundle.py --zip $(DIST)/VORN-$(VERSION)-win32.zip \
	    --build $(WINDOWS) --manual build/manual

clean:
	rm -rf build $(DIST)
