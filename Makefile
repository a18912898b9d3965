# Two entry points: `make run` and `make test`. Both install what is missing, configure and build.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local

.PHONY: all deps configure build run install package test test-core test-js test-e2e bench clean

all: build

deps:
	scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j2

run: build
	scripts/run.sh $(BUILD)

# Installs under $(PREFIX) (the program in lib/velora-lite, a link in bin); DESTDIR is honoured.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Builds $(BUILD)/package/velora-lite_<version>_<arch>.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# Every tier runs even when an earlier one fails; the target fails if any did.
test: build
	@status=0; \
	$(MAKE) --no-print-directory test-core || status=1; \
	$(MAKE) --no-print-directory test-js || status=1; \
	$(MAKE) --no-print-directory test-e2e || status=1; \
	if [ $$status -ne 0 ]; then echo "make test: at least one tier failed"; fi; \
	exit $$status

test-core:
	ctest --test-dir $(BUILD) --output-on-failure -j2

test-js:
	node --test tests/js/

test-e2e:
	VELORA_BUILD_DIR=$(abspath $(BUILD)) tests/e2e/run.sh

bench: build
	bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
