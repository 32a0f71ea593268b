#!/usr/bin/env bash
# Builds the libFuzzer targets (not part of CI): the body decoders and the
# YAML cassette reader.
#   tests/fuzz/build.sh [output-dir]     (default: build/fuzz)
# Then run, for example:
#   build/fuzz/body_fuzz -max_total_time=300 -rss_limit_mb=2048 build/fuzz/corpus
#   build/fuzz/yaml_cassette_fuzz -max_total_time=600 -rss_limit_mb=2048 -max_len=65536 \
#     build/fuzz/yaml_corpus
# The corpus folders are seeded with a few valid bodies of each encoding and
# with the YAML cassettes of the test data.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
mkdir -p "$out/corpus"
CXX="${CXX:-clang++}"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I"$root/src")
# shellcheck disable=SC2046
"$CXX" "${flags[@]}" "$root/tests/fuzz/body_fuzz.cc" "$root"/src/body/*.cc "$root"/src/protocol/*.cc \
  $(pkg-config --cflags --libs icu-uc zlib libbrotlidec libzstd) -o "$out/body_fuzz"

# Seeds: small valid bodies of every encoding.
"$CXX" -std=c++20 -O1 -I"$root/src" -I"$root/tests/cpp" "$root/tests/fuzz/make_seeds.cc" \
  $(pkg-config --cflags --libs zlib libbrotlienc libzstd) -o "$out/make_seeds"
"$out/make_seeds" "$out/corpus"
echo "built $out/body_fuzz; seeds in $out/corpus"

# The YAML cassette reader, seeded with the cassettes of the Python tests.
mkdir -p "$out/yaml_corpus"
# shellcheck disable=SC2046
"$CXX" "${flags[@]}" "$root/tests/fuzz/yaml_cassette_fuzz.cc" "$root"/src/cassette/format/*.cc \
  "$root"/src/cassette/store.cc "$root"/src/matching/*.cc "$root"/src/protocol/*.cc \
  "$root"/src/body/hex.cc $(pkg-config --cflags --libs yaml-0.1 icu-uc) -o "$out/yaml_cassette_fuzz"
cp "$root"/tests/python/data/*.yaml "$out/yaml_corpus/"
echo "built $out/yaml_cassette_fuzz; seeds in $out/yaml_corpus"

# The YAML reader core (pre-pass, document reader, record machinery), with
# the emitter for its write-and-read-back property. Run, for example:
#   build/fuzz/yaml_reader_fuzz -max_total_time=600 -rss_limit_mb=2048 -max_len=16384 \
#     build/fuzz/yaml_reader_corpus
mkdir -p "$out/yaml_reader_corpus"
core=(binary_prepass record_keys yaml_budget yaml_events yaml_reader yaml_records yaml_scalars
      yaml_values yaml_emitter text_style scalar_resolve)
# shellcheck disable=SC2046
"$CXX" "${flags[@]}" "$root/tests/fuzz/yaml_reader_fuzz.cc" \
  $(printf "$root/src/cassette/format/%s.cc " "${core[@]}") "$root"/src/protocol/*.cc \
  $(pkg-config --cflags --libs yaml-0.1 icu-uc) -o "$out/yaml_reader_fuzz"
printf 'a: &x {b: 1}\nc: {<<: *x, d: [1, 2.5, true, ~, "s"]}\n' > "$out/yaml_reader_corpus/merge.yaml"
printf 'h:\n- !!binary |\n  aGVsbG8=\n' > "$out/yaml_reader_corpus/binary.yaml"
printf 'interactions:\n- request: {method: GET, uri: /}\n  response: {status: 200}\n' \
  > "$out/yaml_reader_corpus/record.yaml"
echo "built $out/yaml_reader_fuzz; seeds in $out/yaml_reader_corpus"
