# Front door of the build: `make run` and `make test` (see README.md).
# Missing Debian packages are installed with apt-get when run as root;
# otherwise the one install line needed is printed and the build stops.

SHELL    := /bin/bash
PACKAGES := cmake g++ make pkgconf libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev \
            tmux clang libclang-rt-14-dev python3 python3-dbf python3-dbfread gdal-bin strace \
            gettext locales groff-base mandoc man-db debhelper lintian
JOBS     ?= $(shell nproc)
BUILD    := build
ASAN     := build-asan
FUZZ     := build-fuzz
DEB      := build-deb
# Where `make install` puts the program (GNUInstallDirs below it), and the staging
# directory in front of it for packagers.
PREFIX   ?= /usr/local
DESTDIR  ?=
# Seconds each fuzz target runs: `make fuzz` (override with FUZZ_SECONDS=...), and the
# short run of `make test` that keeps the targets built and exercised.
FUZZ_SECONDS ?= 600
FUZZ_TEST_SECONDS := 3
FUZZ_TARGETS := table_fuzz memo_fuzz copy_to_fuzz write_fuzz key_decoder_fuzz ndx_fuzz \
                key_expr_fuzz csv_fuzz check_fuzz
# The targets' scratch files: in memory where there is a tmpfs (their fsyncs cost nothing).
FUZZ_TMP := $(if $(wildcard /dev/shm/.),/dev/shm,/tmp)

.PHONY: all deps build program asan fuzz-build fuzz run test test-normal test-asan test-fuzz bench \
        install uninstall deb po clean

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

# Only what the program needs: the binary and its message catalogs.
program: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target zemlak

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

run: program
	cd examples && ../$(BUILD)/zemlak

install: program
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)

uninstall: $(BUILD)/Makefile
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	DESTDIR=$(DESTDIR) cmake --build $(BUILD) --target uninstall

# The Debian package, built from a copy of the sources in $(DEB) (override DEB=DIR);
# the .deb lands there.
deb: deps
	packaging/build-deb.sh $(CURDIR) $(DEB) $(JOBS)

# Extracts the texts of MsgText/MsgCount/MsgId into po/*.po for translation.
po: deps $(BUILD)/Makefile
	cmake --build $(BUILD) --target update-po

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

test: test-normal test-asan test-fuzz

bench: build
	@for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ) $(DEB)
