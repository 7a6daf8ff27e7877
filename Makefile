# The two front-door commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
DEMO := $(BUILD)/demo
DEPS := cmake ninja-build g++ clang clang-format clang-tidy libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev \
        libcli11-dev libcsv-dev libisofs-dev libclang-rt-14-dev tmux python3 python3-pyte xorriso strace

.PHONY: all build run test deps clean

all: build

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Builds the two programs, makes the demo catalogue once, and starts the browser in it.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target korvandelis katalog
	@test -f $(DEMO)/data1a.cd || $(BUILD)/katalog demo $(DEMO)
	cd $(DEMO) && ../korvandelis

# Builds and runs every test: unit, program, end-to-end.
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

deps:
	apt-get update
	DEBIAN_FRONTEND=noninteractive apt-get install -y $(DEPS)

clean:
	rm -rf $(BUILD)
