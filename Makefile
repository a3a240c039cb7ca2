# make demo: build both targets and tour the library on the stand-in engine, under Wine.
# make test: build both targets and run every test: native, with sanitizers, and under Wine.
NATIVE   := build/native
SANITIZE := build/sanitize
WINDOWS  := build/win32
JOBS     ?= $(shell nproc)
WINE_PREFIX := $(CURDIR)/$(WINDOWS)/wineprefix
TOUR     := $(sort $(wildcard demo/tour/*.vsc))

.PHONY: all deps native sanitize windows build test test-native test-sanitize test-windows demo demo-native clean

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

build: native sanitize windows

test-native: native
	ctest --test-dir $(NATIVE) --output-on-failure -j$(JOBS)

test-sanitize: sanitize
	ctest --test-dir $(SANITIZE) --output-on-failure -j$(JOBS)

# Windows programs run under Wine; those that open windows need a display, so the whole
# Windows suite runs on a virtual X server.
test-windows: windows
	xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(WINDOWS) --output-on-failure -j$(JOBS)

test: test-native test-sanitize test-windows

demo: windows
	cd $(WINDOWS)/bin && WINEPREFIX=$(WINE_PREFIX) ../../../tools/wine-run.sh vorn_run.exe VORN.dll $(addprefix ../../../,$(TOUR))
	soxi $(WINDOWS)/demo-files/recording.wav

demo-native: native
	cd $(NATIVE)/bin && ./vorn_run ./VORN.so $(addprefix ../../../,$(TOUR))

clean:
	rm -rf build
