# The make targets behind the README's two commands, ./run and ./test (which install make
# first): `make run` and `make test` do the same where make is installed.
BUILD_DIR ?= build
# The sanitizer build (AddressSanitizer and UndefinedBehaviorSanitizer) keeps a folder of its own.
SANITIZE_DIR ?= build-sanitize
# The fuzz targets keep a folder of their own too.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# The suites wait for much of their time (their X servers, the program's own timers, child
# programs), so twice as many run at once as there are jobs.
SUITE_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
# The system's interpreter when there is one (a version manager's shim costs a second a start).
PYTHON ?= $(if $(wildcard /usr/bin/python3),/usr/bin/python3,python3)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: deps configure app build run rooms test test-normal test-sanitize fuzz clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The program and what it runs (its documents, translations and the clip-server programs),
# without the test suites and the benchmarks.
app: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target plintra

# Everything, the test suites too.
build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Starts the program from the build's installation layout; extra arguments go in ARGS,
# e.g. `make run ARGS=/path/to/shot.0001.png`.
run: app
	$(BUILD_DIR)/stage/bin/plintra $(ARGS)

# The stand-in's rooms include only the rooms below them (docs/design.md); the check's own
# test plants includes against the direction in a copy of the tree and expects each refused.
rooms:
	$(PYTHON) scripts/check-rooms
	bash scripts/test-check-rooms

# Every suite on the sanitizer build; the first error ends the suite that hit it.
# Each suite runs on an X server of its own (tests/support/run-on-own-display.sh).
# No build type: the sanitizer option brings its own -O1 and line tables.
# The rooms are checked first, before anything is built; then that src/app/ reaches the
# window and pages only through ShellAccessors.
# The fuzz targets are built while the suites run, at the lowest priority: the suites leave
# the cores idle while they wait (their X servers, timers, child programs). Its output is kept
# in $(FUZZ_DIR)/build.log and shown when it fails; a failed suite stops it.
test: deps rooms
	@echo "== checks done $$(date -u +%T)"
	bash scripts/check-app-upward
	cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE= -DPLINTRA_SANITIZE=ON
	@echo "== sanitizer build $$(date -u +%T)"
	cmake --build $(SANITIZE_DIR) --parallel $(JOBS)
	cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	@echo "== suites, fuzz build beside them $$(date -u +%T)"
	setsid nice -n 19 cmake --build $(FUZZ_DIR) --parallel $(JOBS) >$(FUZZ_DIR)/build.log 2>&1 & fuzz_build=$$!; \
	  (cd $(SANITIZE_DIR) && ctest --output-on-failure --parallel $(SUITE_JOBS)) || { kill -- -$$fuzz_build 2>/dev/null; exit 1; }; \
	  echo "== suites done $$(date -u +%T)"; \
	  wait $$fuzz_build || { cat $(FUZZ_DIR)/build.log; exit 1; }
	@echo "== fuzz build done $$(date -u +%T)"
	$(MAKE) fuzz
	@echo "== fuzzing done $$(date -u +%T)"

test-sanitize: test

# The project-file reader, the own PNG decoder, the movie reader and the film formats' reader
# under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), each seeded with its files and its format's words, for
# FUZZ_SECONDS on a fresh corpus. A crash, an input that takes over 5 s (15 s for movies: a
# 3 KB stream that claims a huge picture in its own headers makes the decoder allocate and zero
# 200 MB of tables, 0.5 s in the program and up to 5 s under the sanitizers on a loaded
# machine), an allocation over 1 GB or a picture the decoder reads otherwise than the toolkit
# fails the run and leaves the input in $(FUZZ_DIR)/.
fuzz: deps
	cmake -S tests/fuzz -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) --parallel $(JOBS)
	rm -rf $(FUZZ_DIR)/corpus $(FUZZ_DIR)/corpus-pngdecode $(FUZZ_DIR)/corpus-moviereader $(FUZZ_DIR)/corpus-filmimage \
	  && mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/corpus-pngdecode $(FUZZ_DIR)/corpus-moviereader $(FUZZ_DIR)/corpus-filmimage
	$(MAKE) --no-print-directory --output-sync=target -j$(JOBS) $(FUZZ_RUNS)

# Each target fuzzes on a core of its own for FUZZ_SECONDS; JOBS of them at a time.
FUZZ_RUNS := fuzz-projectfile fuzz-pngdecode fuzz-moviereader fuzz-filmimage
.PHONY: $(FUZZ_RUNS)
fuzz-projectfile:
	$(FUZZ_DIR)/fuzz_projectfile -max_total_time=$(FUZZ_SECONDS) -timeout=5 -malloc_limit_mb=1024 -rss_limit_mb=2048 \
	  -dict=tests/fuzz/projectfile.dict -artifact_prefix=$(FUZZ_DIR)/ -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus tests/fuzz/seeds
fuzz-pngdecode:
	$(FUZZ_DIR)/fuzz_pngdecode -max_total_time=$(FUZZ_SECONDS) -timeout=5 -malloc_limit_mb=1024 -rss_limit_mb=2048 \
	  -dict=tests/fuzz/pngdecode.dict -artifact_prefix=$(FUZZ_DIR)/pngdecode- -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus-pngdecode tests/fuzz/seeds-pngdecode
fuzz-moviereader:
	$(FUZZ_DIR)/fuzz_moviereader -max_total_time=$(FUZZ_SECONDS) -timeout=15 -malloc_limit_mb=1024 -rss_limit_mb=2048 \
	  -artifact_prefix=$(FUZZ_DIR)/moviereader- -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus-moviereader tests/fuzz/seeds-moviereader tests/fuzz/findings-moviereader
fuzz-filmimage:
	LSAN_OPTIONS=suppressions=tests/fuzz/filmimage.lsan.supp $(FUZZ_DIR)/fuzz_filmimage -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	  -malloc_limit_mb=1024 -rss_limit_mb=2048 -artifact_prefix=$(FUZZ_DIR)/filmimage- -print_final_stats=1 \
	  $(FUZZ_DIR)/corpus-filmimage tests/fuzz/seeds-filmimage tests/fuzz/findings

# The same suites on the normal build that `make run` starts.
test-normal: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(FUZZ_DIR)
