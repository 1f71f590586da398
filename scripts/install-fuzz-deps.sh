#!/usr/bin/env bash
# The packages `make fuzz` needs beyond those of the build: clang and its
# libFuzzer and sanitizer runtimes. Installs only what is missing.
set -euo pipefail
exec "$(dirname "$0")/install-deps.sh" clang libclang-rt-14-dev
