# Front door of the build: `make run` and `make test` (see README.md).
# Missing Debian packages are installed with apt-get when run as root;
# otherwise the one install line needed is printed and the build stops.

SHELL    := /bin/bash
PACKAGES := cmake g++ make libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev \
            tmux clang libclang-rt-14-dev python3 python3-dbf python3-dbfread strace
JOBS     ?= $(shell nproc)
BUILD    := build
ASAN     := build-asan
FUZZ     := build-fuzz
# Seconds each fuzz target runs: `make fuzz` (override with FUZZ_SECONDS=...), and the
# short run of `make test` that keeps the targets built and exercised.
FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS := 3
FUZZ_TARGETS := table_fuzz memo_fuzz copy_to_fuzz write_fuzz key_decoder_fuzz ndx_fuzz \
                key_expr_fuzz check_fuzz
# The targets' scratch files: in memory where there is a tmpfs (their fsyncs cost nothing).
FUZZ_TMP := $(if $(wildcard /dev/shm/.),/dev/shm,/tmp)

.PHONY: all deps build asan fuzz-build fuzz run test test-normal test-asan test-fuzz bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run: sudo apt-get install $$missing"; exit 1; \
	  fi; \
	fi

$(BUILD)/build.ninja $(BUILD)/Makefile: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZEMLAK_SANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMLAK_FUZZ=ON
	cmake --build $(FUZZ) -j $(JOBS)

# Runs every fuzz target for SECONDS on its corpus (seeded from examples/); findings
# land in $(FUZZ)/findings. Fails when a target finds something. check_fuzz takes the
# tables of table_fuzz's and copy_to_fuzz's corpora too (the same input form).
define run-fuzz
	@/usr/bin/python3 fuzz/seeds.py $(FUZZ)/seeds
	@mkdir -p $(FUZZ)/findings
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ)/corpus/$$t; \
	  extra=""; \
	  if [ $$t = check_fuzz ]; then \
	    mkdir -p $(FUZZ)/corpus/table_fuzz $(FUZZ)/corpus/copy_to_fuzz; \
	    extra="$(CURDIR)/$(FUZZ)/corpus/table_fuzz $(CURDIR)/$(FUZZ)/corpus/copy_to_fuzz"; \
	  fi; \
	  echo "== $$t ($(1) s)"; \
	  TMPDIR=$(FUZZ_TMP) $(FUZZ)/fuzz/$$t -max_total_time=$(1) -print_final_stats=1 \
	    -artifact_prefix=$(CURDIR)/$(FUZZ)/findings/$$t- \
	    $(CURDIR)/$(FUZZ)/corpus/$$t $(CURDIR)/$(FUZZ)/seeds/$$t $$extra 2>&1 | grep -E '^(stat::number_of_executed_units|==|SUMMARY)|check failed'; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done
endef

fuzz: fuzz-build
	$(call run-fuzz,$(FUZZ_SECONDS))

test-fuzz: fuzz-build
	$(call run-fuzz,$(FUZZ_TEST_SECONDS))

run: build
	cd examples && ../$(BUILD)/zemlak

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-asan test-fuzz

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
