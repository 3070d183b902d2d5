# Quorvane Trivia. Every target sets up what is missing first (scripts/bootstrap).
# SANITIZE=address,undefined builds with those sanitizers, in a folder of its own by default.
SANITIZE ?=
ifneq ($(strip $(SANITIZE)),)
BUILD_DIR ?= build-asan
endif
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
# Where `make install` puts the app (DESTDIR is honoured too, as usual).
PREFIX ?= /usr/local
# Where scripts/bootstrap puts a newer Node.js when the system's is too old.
export PATH := $(CURDIR)/.tools/bin:$(PATH)

.PHONY: all setup configure build run test bench fuzz clean install package

all: build

setup:
	@scripts/bootstrap

# A build folder is configured once, and again whenever BUILD_TYPE or SANITIZE asks for something
# other than what its cache holds.
configure: setup
	@if [ ! -f $(BUILD_DIR)/build.ninja ] \
	    || ! grep -qxF 'CMAKE_BUILD_TYPE:STRING=$(BUILD_TYPE)' $(BUILD_DIR)/CMakeCache.txt \
	    || ! grep -qxF 'QV_SANITIZE:STRING=$(SANITIZE)' $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DQV_SANITIZE=$(SANITIZE); \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/quorvane-trivia

test: build
	@BUILD_DIR=$(BUILD_DIR) node scripts/test.mjs

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The Debian package, in $(BUILD_DIR)/.
package: build
	@cd $(BUILD_DIR) && cpack -G DEB

bench: build
	@scripts/bench

fuzz: setup
	@scripts/fuzz

clean:
	rm -rf $(BUILD_DIR)
