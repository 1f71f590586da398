# Entry points: `make build`, `make test`, `make bench`, `make run`, `make serve`, `make fuzz`. Each installs what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Optimised without debug information; RelWithDebInfo or Debug to debug.
BUILD_TYPE ?= Release

# Build-time values of the application; a plain build is the demo mode.
CARVELO_MODE ?= demo
CARVELO_SHOP_ID ?=
CARVELO_ACTOR_ID ?=
# The hosted values of a sync build, as `carvelo-syncd admin client-values` prints them (-DNAME='value' ...).
HOSTED_VALUES ?=
RUN_LOCAL_NOTE = Local mode: make run CARVELO_MODE=local CARVELO_SHOP_ID=<shop id> CARVELO_ACTOR_ID=<actor id> (the workspace opens read-only; CARVELO_MODE=emptyTest uses a separate, empty workspace)

# The fuzz targets: a clang build of their own, then FUZZ_SECONDS of fuzzing
# each from its seed corpus; what a run finds new goes to FUZZ_BUILD_DIR
# (FUZZ_SECONDS=0 only builds them).
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 10
FUZZ_TARGETS = $(notdir $(wildcard fuzz/corpus/*))

# The service benchmarks that load the three-year shop; they run in a process
# of their own, so that the service's resting memory is not read beside it.
SERVICE_LEDGER_BENCHMARKS = BM_(ThreeYearShopLoad|LedgerPush|SideBySideTills|JournalPage|WholeJournal|SteadyLoad|Replica|ConfirmedSale)

.PHONY: deps configure build test bench run serve clean fuzz

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCARVELO_MODE="$(CARVELO_MODE)" \
		-DCARVELO_SHOP_ID="$(CARVELO_SHOP_ID)" -DCARVELO_ACTOR_ID="$(CARVELO_ACTOR_ID)" $(strip $(HOSTED_VALUES))

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# ctest shows no output of a skipped test: the reasons are printed after it.
test: build
	cd $(BUILD_DIR) && status=0 && { QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
		{ grep -h '^SKIPPED:' Testing/Temporary/LastTest.log 2>/dev/null | sort -u || true; } && exit $$status

bench: build
	$(BUILD_DIR)/bench/carvelo_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	$(BUILD_DIR)/bench/carvelo_ui_bench
	if [ -x $(BUILD_DIR)/bench/carvelo_hosted_bench ]; then \
		$(BUILD_DIR)/bench/carvelo_hosted_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; fi
	if [ -x $(BUILD_DIR)/bench/carvelo_service_bench ]; then \
		$(BUILD_DIR)/bench/carvelo_service_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
			--benchmark_filter='-$(SERVICE_LEDGER_BENCHMARKS)' && \
		$(BUILD_DIR)/bench/carvelo_service_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
			--benchmark_filter='$(SERVICE_LEDGER_BENCHMARKS)'; fi

run: build
	@echo "$(RUN_LOCAL_NOTE)"
	$(BUILD_DIR)/carvelo

# The hosted sync service on this machine, its data (and private database)
# in SERVE_DATA_DIR, or else where carvelo-syncd itself looks for it (the
# XDG data home's carvelo-syncd, as its admin commands do); it refuses to run
# as root. Devices reach it at this machine's host name, which this desktop
# reaches by a loopback address and the shop's others by the network, so it
# listens on every address; SERVE_PUBLIC_ORIGIN names it otherwise, and
# SERVE_TLS_CERT with SERVE_TLS_KEY give it the certificate and key devices
# trust (each kept in the data folder once given, so later starts need not
# repeat them). SERVE_DATABASE names a PostgreSQL server to keep the records
# in instead of the private cluster (postgresql://ROLE@HOST/DB, its password in
# ~/.pgpass, never in the URL); every later start gives the same one.
#
# serve configures the build folder without the desktop's build values
# (CARVELO_MODE, the shop and hosted values, the build type): a folder
# configured before keeps those of its cache, so a sync or local desktop built
# in it stays one, and a new folder takes CMake's defaults. `make run` and
# `make build` still set them.
SERVE_DATA_DIR ?=
SERVE_LISTEN ?= 0.0.0.0:8443
SERVE_PUBLIC_ORIGIN ?=
SERVE_TLS_CERT ?=
SERVE_TLS_KEY ?=
SERVE_DATABASE ?=
serve: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) --target carvelo-syncd -j $(JOBS)
	$(BUILD_DIR)/carvelo-syncd serve $(if $(SERVE_DATA_DIR),--data-dir "$(SERVE_DATA_DIR)") --listen "$(SERVE_LISTEN)" \
		$(if $(SERVE_DATABASE),--database "$(SERVE_DATABASE)") \
		$(if $(SERVE_PUBLIC_ORIGIN),--public-origin "$(SERVE_PUBLIC_ORIGIN)") \
		$(if $(SERVE_TLS_CERT),--tls-cert "$(SERVE_TLS_CERT)") $(if $(SERVE_TLS_KEY),--tls-key "$(SERVE_TLS_KEY)")

fuzz:
	./scripts/install-fuzz-deps.sh
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCARVELO_FUZZ=ON -DCARVELO_BUILD_TESTS=OFF -DCARVELO_BUILD_BENCHMARKS=OFF
	cmake --build $(FUZZ_BUILD_DIR) --target fuzz_targets -j $(JOBS)
	@if [ "$(FUZZ_SECONDS)" != "0" ]; then \
		for target in $(FUZZ_TARGETS); do \
			echo "== $$target"; mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$target; \
			$(FUZZ_BUILD_DIR)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
				-artifact_prefix=$(FUZZ_BUILD_DIR)/$$target- $(FUZZ_BUILD_DIR)/corpus/$$target fuzz/corpus/$$target || exit 1; \
		done; \
	fi

clean:
	rm -rf $(BUILD_DIR)
