# Thin wrappers over scripts/deps.sh and CMake.
#   make run         install what is missing, build, open the editor
#   make test        install what is missing, build, run every test (plain build incl.
#                    end-to-end, AddressSanitizer+UBSan, ThreadSanitizer)
#   make build       configure and build into build/ (the editor is build/synthdesk)
#   make bench       build and run the benchmarks, the window's timing and the unit's
#                    (bench/window_timing.sh, check_timing.sh, audition_timing.sh)
#   make screenshots write PNGs of every page under Xvfb into build/screenshots/, of
#                    the guard, the unit met again and a backup refusing an undo, and of
#                    the library at three sizes (tree, empty search, rows chosen, restore)
#   make demo        the editor against the simulated unit (no JD-Xi needed)
#   make windows-zip build-win/Synthdesk-<version>-windows-x64.zip (the program, fonts,
#                    licences, README)
#   make mutants     build the model's tests with each deliberate fault of
#                    tests/model/mutants.txt and name those no test caught (four
#                    copies side by side; MUTANT_WORKERS=n for another count)
#   make test-windows the Windows build (MinGW-w64, libraries from Debian's source
#                    packages) into build-win/, its unit tests and console modes under wine

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Copies of the tree that run the deliberate faults side by side.
MUTANT_WORKERS ?= 4
CMAKE_FLAGS ?=
SAN_TARGETS = sanitizer_targets

.PHONY: deps build run test test-plain test-asan test-tsan test-windows windows-zip bench screenshots demo clean mutants

# Each stage says how long it took (scripts/stage.sh); .ci/run lists them at its end.
STAGE = bash scripts/stage.sh

deps:
	@$(STAGE) deps bash scripts/deps.sh

build: deps
	@$(STAGE) build bash -c 'cmake -S . -B build $(CMAKE_FLAGS) && cmake --build build -j $(JOBS)'

run: build
	./build/synthdesk

# The sanitizer builds compile while the plain build's tests run (those mostly
# wait on the simulated unit), at the lowest priority: scripts/test_linux.sh.
test: build
	@JOBS=$(JOBS) bash scripts/test_linux.sh

test-plain: build
	@$(STAGE) test-plain bash -c 'cd build && ctest --output-on-failure -j $(JOBS)'

test-asan: deps
	@$(STAGE) build-asan bash -c 'cmake -S . -B build-asan -DSYNTHDESK_SANITIZE=address -DSYNTHDESK_GUI=ON -DSYNTHDESK_BENCH=OFF && \
	    cmake --build build-asan -j $(JOBS) --target $(SAN_TARGETS)'
	@$(STAGE) test-asan bash -c 'cd build-asan && ctest --output-on-failure -j $(JOBS) -L unit'

test-tsan: deps
	@$(STAGE) build-tsan bash -c 'cmake -S . -B build-tsan -DSYNTHDESK_SANITIZE=thread -DSYNTHDESK_GUI=OFF -DSYNTHDESK_BENCH=OFF && \
	    cmake --build build-tsan -j $(JOBS) --target threaded_targets'
	@$(STAGE) test-tsan bash -c 'cd build-tsan && ctest --output-on-failure -j $(JOBS) -L threaded'

test-windows:
	JOBS=$(JOBS) bash scripts/test_windows.sh build-win

windows-zip: deps
	JOBS=$(JOBS) bash scripts/windows_zip.sh build-win

bench: build
	@for b in build/bench/*; do echo "== $$b"; $$b; done
	bash bench/window_timing.sh build
	bash bench/check_timing.sh build
	bash bench/audition_timing.sh build

screenshots: build
	bash scripts/screenshots.sh build build/screenshots
	bash scripts/screenshot_scenes.sh build build/screenshots
	bash scripts/screenshot_library.sh build build/screenshots

demo: build
	bash scripts/demo.sh build

mutants: deps
	JOBS=$(JOBS) WORKERS=$(MUTANT_WORKERS) bash tests/model/mutants.sh

clean:
	rm -rf build build-asan build-tsan build-win
