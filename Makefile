# Orvex entry points. `make run` opens the cabinet with demo data; `make test` runs every test.
SHELL := /bin/bash
BUILD ?= build
PORT ?= 8787
DEMO_DATA ?= .run/demo
JOBS ?= $(shell nproc)

export ORVEX_API_BIN := $(CURDIR)/$(BUILD)/server/orvex-api
export ORVEX_SHELL_BIN := $(CURDIR)/$(BUILD)/shell/orvex
export ORVEX_SITE_DIR := $(CURDIR)/client/dist

.PHONY: all run test bench build client cxx bootstrap test-cxx test-client test-e2e clean

all: build

.run/bootstrap.stamp: tools/bootstrap client/package-lock.json e2e/package-lock.json
	tools/bootstrap

bootstrap: .run/bootstrap.stamp

client: bootstrap
	cd client && npm run --silent build

$(BUILD)/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B $(BUILD) -G Ninja

cxx: client $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build: cxx

run: build
	@tools/run-demo "$(PORT)" "$(DEMO_DATA)"

TEST_CXX = ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
TEST_CLIENT = cd client && npm run --silent lint && npx vitest run
# The end-to-end files run in parallel, each with its own server, data folder, port and browser.
TEST_E2E = cd e2e && ORVEX_E2E_JOBS=$${ORVEX_E2E_JOBS:-$(JOBS)} npm test --silent

test-cxx: build
	$(TEST_CXX)

test-client: client
	$(TEST_CLIENT)

test-e2e: build
	$(TEST_E2E)

# Every stage once, in order, with how long each took printed at the end.
test: bootstrap
	@tools/test-stages build "$(MAKE) --no-print-directory build" ctest "$(TEST_CXX)" \
	  client "$(TEST_CLIENT)" e2e "$(TEST_E2E)"

bench: build
	bench/run

clean:
	rm -rf $(BUILD) client/dist
