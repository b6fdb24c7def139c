#!/bin/sh
# Builds a fuzz target with the CMake build (clang, libFuzzer, ASan, UBSan;
# -DMOX_BUILD_FUZZERS=ON) and runs it on a work copy of its seed corpus.
#
#   brelif/dds/fuzz/run-fuzzer.sh [SECONDS] [WORKDIR] [TARGET]
#
# TARGET is brelif_dds_fuzz_deserialize (the default) or brelif_wql_adapter_fuzz.
# New inputs and findings (crash-*, leak-*, timeout-*) are written to WORKDIR;
# the build directory is build-fuzz/ at the top of the tree.
set -eu
SECONDS_TO_RUN=${1:-300}
WORK=${2:-/tmp/mox-fuzz}
TARGET=${3:-brelif_dds_fuzz_deserialize}
ROOT=$(cd "$(dirname "$0")/../../.." && pwd)
BUILD="$ROOT/build-fuzz"

case "$TARGET" in
    brelif_dds_fuzz_deserialize) SEEDS="$ROOT/brelif/dds/fuzz/corpus" ;;
    brelif_wql_adapter_fuzz) SEEDS="$ROOT/brelif/wql/tests/corpus/adapter" ;;
    *) echo "unknown fuzz target: $TARGET" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" -DMOX_BUILD_FUZZERS=ON -DMOX_BUILD_BENCH=OFF
cmake --build "$BUILD" --target "$TARGET"

mkdir -p "$WORK/corpus"
cd "$WORK"
exec "$BUILD/fuzz/$TARGET" -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 "$WORK/corpus" "$SEEDS"
