#!/usr/bin/env bash
# Builds the libFuzzer target for the body decoders (not part of CI).
#   tests/fuzz/build.sh [output-dir]     (default: build/fuzz)
# Then run, for example:
#   build/fuzz/body_fuzz -max_total_time=300 -rss_limit_mb=2048 build/fuzz/corpus
# The corpus folder is seeded with a few valid bodies of each encoding.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
mkdir -p "$out/corpus"
CXX="${CXX:-clang++}"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src")
# shellcheck disable=SC2046
"$CXX" "${flags[@]}" "$root/tests/fuzz/body_fuzz.cc" "$root"/src/body/*.cc "$root"/src/protocol/*.cc \
  $(pkg-config --cflags --libs icu-uc zlib libdeflate libbrotlidec libzstd) -o "$out/body_fuzz"

# Seeds: small valid bodies of every encoding.
"$CXX" -std=c++20 -O1 -I"$root/src" -I"$root/tests/cpp" "$root/tests/fuzz/make_seeds.cc" \
  $(pkg-config --cflags --libs zlib libbrotlienc libzstd) -o "$out/make_seeds"
"$out/make_seeds" "$out/corpus"
echo "built $out/body_fuzz; seeds in $out/corpus"
