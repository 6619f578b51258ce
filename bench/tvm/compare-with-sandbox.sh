#!/usr/bin/env bash
# Runs the wallet get-method benchmark of the project's virtual machine and
# the same get methods in the @ton/sandbox emulator, one after the other.
#   bench/tvm/compare-with-sandbox.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-release}
vectors=tests/platform/tvm/vectors
echo "== project virtual machine"
"$build/bench/tvm/quelt_tvm_bench" --benchmark_filter=BM_WalletSeqno
echo "== @ton/sandbox emulator"
(cd tests/peers/tvm && node bench-get-methods.js "$OLDPWD/$vectors/contracts.json" - 2000)
