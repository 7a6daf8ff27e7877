# The two front-door commands, `make run` and `make test`, each first installing the Debian
# packages it needs (deps/packages.txt). `make install PREFIX=...`, `make package` (a .deb)
# and `make deps` (every package, nothing else) are the others.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO ?= $(BUILD)/demo
PREFIX ?= /usr/local
PACKAGE_LIST ?= deps/packages.txt
# Options for the first configure of $(BUILD), e.g. CMAKE_FLAGS=-DKORV_WERROR=ON.
CMAKE_FLAGS ?=

CHECK_PACKAGES = sh deps/check-packages $(PACKAGE_LIST)
# Configures $(BUILD) unless it is configured already; $(1) are extra options.
CONFIGURE = test -f $(BUILD)/build.ninja || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(1)
# The tests need BUILD_TESTING, which a build made by `make run` left off.
CONFIGURE_TESTS = $(call CONFIGURE) && \
	{ grep -q '^BUILD_TESTING:BOOL=ON$$' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DBUILD_TESTING=ON; }

.PHONY: all build run test deps install package clean

all: build

build:
	@$(CHECK_PACKAGES) build test package
	@$(CONFIGURE_TESTS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the two programs (only: the tests are left off in a new build), makes the demo
# catalogue once, and starts the browser in it, in place of the recipe's shell. Ctrl+Z in
# the browser stops its whole process group, make with it, so the shell takes the terminal.
run:
	@$(CHECK_PACKAGES) build
	@$(call CONFIGURE,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target korvandelis katalog
	@test -f $(DEMO)/data1a.cd || $(BUILD)/katalog demo $(DEMO)
	cd $(DEMO) && exec $(abspath $(BUILD))/korvandelis

# Builds and runs every test: unit, program, end-to-end, man pages, the .deb.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

deps:
	@$(CHECK_PACKAGES) build test package

# Installs the programs, man pages, bash completion and README under PREFIX (DESTDIR too).
install:
	@$(CHECK_PACKAGES) build
	@$(call CONFIGURE,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target korvandelis katalog man_pages
	cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the same files in $(BUILD) (dpkg -i it): only what the package holds
# is built, so a build without the tests (make run's) stays one.
package:
	@$(CHECK_PACKAGES) build package
	@$(call CONFIGURE,-DBUILD_TESTING=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target korvandelis katalog man_pages
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
