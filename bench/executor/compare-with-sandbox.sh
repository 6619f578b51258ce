#!/usr/bin/env bash
# Runs the transaction benchmarks of the project's executor and the same
# transactions in the @ton/sandbox emulator, one after the other.
#   bench/executor/compare-with-sandbox.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
echo "== project executor"
"$build/bench/executor/quelt_executor_bench"
echo "== @ton/sandbox emulator"
(cd tests/peers/tvm && node bench-transactions.js ../../platform/executor/vectors/transactions.json 300 \
    ../../platform/executor/vectors/real-contracts-seed1.json)
