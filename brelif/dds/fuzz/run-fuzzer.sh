#!/bin/sh
# Builds the decoder fuzzer with clang (libFuzzer, ASan, UBSan) from freshly
# rendered sources and runs it on a copy of the seed corpus.
#
#   brelif/dds/fuzz/run-fuzzer.sh [SECONDS] [WORKDIR]
#
# Findings (crash-*, leak-*, timeout-*) are written to WORKDIR.
set -eu
SECONDS_TO_RUN=${1:-300}
WORK=${2:-/tmp/mox-fuzz}
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
PYTHON=${MOX_PYTHON:-/usr/bin/python3}
CXX=${CXX_FUZZ:-clang++}

mkdir -p "$WORK/gen" "$WORK/corpus"
render() {  # XML PACKAGE
    "$PYTHON" "$ROOT/codegen/generate.py" --xml "$1" --package "$2" --outdir "$WORK/gen" \
        --render "dds/sample.hpp.j2 dds.structures include/{package}/dds/{name}.hpp" \
        --render "dds/enum.hpp.j2 enum include/{package}/dds/{name}.hpp" \
        --render "dds/cdr.hpp.j2 dds.structures include/{package}/dds/{name}Cdr.hpp" \
        --render "dds/cdr.cpp.j2 once src/{package}Cdr.cpp" \
        --render "dds/pubsubtype.hpp.j2 dds.structures include/{package}/dds/{name}PubSubType.hpp" \
        --render "dds/pubsubtype.cpp.j2 once src/{package}PubSubTypes.cpp" \
        --render "dds/typeobject.hpp.j2 once include/{package}/dds/TypeObjectSupport.hpp" \
        --render "dds/typeobject.cpp.j2 once src/{package}TypeObjectSupport.cpp"
}
render "$ROOT/brelif/brelif.xml" vantif
render "$ROOT/brelif/brelif.xml" kivif
render "$ROOT/brelif/brelif.xml" brelif
render "$ROOT/brelvuskif/brelvuskif.xml" brelvuskif

"$CXX" -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$ROOT/mox/core/include" -I"$ROOT/mox/cdr/include" -I"$ROOT/mox/dds/include" -I"$WORK/gen/include" \
    "$HERE/fuzz_deserialize.cpp" "$HERE/FuzzDeserialize.cpp" \
    "$ROOT"/mox/cdr/src/*.cpp "$WORK"/gen/src/*.cpp \
    -lfastrtps -lfastcdr -o "$WORK/fuzz_deserialize"

cd "$WORK"
exec ./fuzz_deserialize -max_total_time="$SECONDS_TO_RUN" -print_final_stats=1 "$WORK/corpus" "$HERE/corpus"
