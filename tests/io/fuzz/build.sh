#!/bin/sh
# Builds the reader fuzzer with clang's libFuzzer, ASan and UBSan:
#   tests/io/fuzz/build.sh <gcc build folder with vornhalt_utility and vornhalt_mip> [output]
# Everything it needs is compiled here with clang (the build folder only provides generated
# headers). Run it as
#   <output> -max_len=4096 -timeout=10 <corpus folder> tests/io/fuzz/seeds
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:?build folder}
out=${2:-$build/stp_reader_fuzz}
command -v clang++ >/dev/null || { echo "clang++ not installed"; exit 1; }
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" \
  "$here/STPReaderFuzz.cpp" "$root"/io/STPLoader.cpp "$root"/io/FileFormatException.cpp \
  "$root"/model/*.cpp "$root"/graph/*.cpp "$root"/graph/detail/*.cpp \
  "$root"/utility/*.cpp "$root"/mip/*.cpp "$root"/mip/detail/*.cpp -I"$build/generated" \
  $(pkg-config --cflags --libs clp) -lboost_program_options -lboost_filesystem -lboost_thread \
  -lpthread -ldl \
  -o "$out"
echo "$out"
