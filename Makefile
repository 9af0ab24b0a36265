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

test-cxx: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-client: client
	cd client && npm run --silent lint && npx vitest run

test-e2e: build
	cd e2e && npm test

test: test-cxx test-client test-e2e

bench: build
	bench/run

clean:
	rm -rf $(BUILD) client/dist
