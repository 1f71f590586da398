# Entry points: `make build`, `make test`, `make bench`, `make run`. Each installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# Build-time values of the application; a plain build is the demo mode.
CARVELO_MODE ?= demo
CARVELO_SHOP_ID ?=
CARVELO_ACTOR_ID ?=
RUN_LOCAL_NOTE = Local mode: make run CARVELO_MODE=local CARVELO_SHOP_ID=<shop id> CARVELO_ACTOR_ID=<actor id> (the workspace opens read-only; CARVELO_MODE=emptyTest uses a separate, empty workspace)

.PHONY: deps configure build test bench run clean

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCARVELO_MODE="$(CARVELO_MODE)" \
		-DCARVELO_SHOP_ID="$(CARVELO_SHOP_ID)" -DCARVELO_ACTOR_ID="$(CARVELO_ACTOR_ID)"

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	$(BUILD_DIR)/bench/carvelo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

run: build
	@echo "$(RUN_LOCAL_NOTE)"
	$(BUILD_DIR)/carvelo

clean:
	rm -rf $(BUILD_DIR)
