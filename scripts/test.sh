#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test; then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

echo "=== tests (RelWithDebInfo) ==="
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "=== tests (AddressSanitizer + UndefinedBehaviorSanitizer) ==="
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DMOX_SANITIZE=ON -DMOX_BUILD_BENCH=OFF
# Each test carries the sanitizers' options (cmake/MoxTesting.cmake).
ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
