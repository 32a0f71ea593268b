#!/usr/bin/env bash
# Builds the libFuzzer targets (not part of CI), one per tests/fuzz/*_fuzz.cc,
# through CMake with clang and the address and undefined-behaviour
# sanitizers, and seeds a corpus folder for each:
#   tests/fuzz/build.sh [output-dir]     (default: build/fuzz)
# Then run, for example:
#   build/fuzz/body_fuzz -max_total_time=300 -rss_limit_mb=2048 build/fuzz/corpus
#   build/fuzz/toml_fuzz -max_total_time=600 -rss_limit_mb=2048 build/fuzz/toml_corpus
#   build/fuzz/yaml_cassette_fuzz -max_total_time=600 -rss_limit_mb=2048 -max_len=65536 \
#     build/fuzz/yaml_corpus
#   build/fuzz/yaml_reader_fuzz -max_total_time=600 -rss_limit_mb=2048 -max_len=16384 \
#     build/fuzz/yaml_reader_corpus
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
mkdir -p "$out/corpus" "$out/toml_corpus" "$out/yaml_corpus" "$out/yaml_reader_corpus"
CXX="${CXX:-clang++}"

cmake -S "$root" -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRO_BUILD_FUZZ=ON -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_PYTHON=OFF >/dev/null
cmake --build "$out" -j "$(nproc 2>/dev/null || echo 2)"

# Body decoders: small valid bodies of every encoding.
"$CXX" -std=c++20 -O1 -I"$root/src" -I"$root/tests/cpp" "$root/tests/fuzz/make_seeds.cc" \
  $(pkg-config --cflags --libs zlib libbrotlienc libzstd) -o "$out/make_seeds"
"$out/make_seeds" "$out/corpus"

# TOML reader: the valid cases of the conformance suite beside the project,
# when present, and small cassettes.
suite="$root/../shared/toml-test/tests/valid"
if [ -d "$suite" ]; then
  find "$suite" -name '*.toml' | while read -r f; do
    cp "$f" "$out/toml_corpus/suite-$(echo "$f" | md5sum | cut -c1-12).toml"
  done
fi
cat >"$out/toml_corpus/cassette-1.toml" <<'TOML'
version = 1

[[interactions]]
recorded_at = "2024-05-01T12:00:00Z"

[interactions.request]
method = "GET"
uri = "/items?page=2"
body_type = "binary"
body_content = "00ff"

[interactions.request.headers]
Accept = ["application/json"]
X-Trace = [
    "a",
    "b",
]

[interactions.response]
status = 200
body_type = "json"
body_content = '{"id":7,"tags":["x"]}'

[interactions.response.headers]
"Content-Type" = ["application/json"]
TOML
cat >"$out/toml_corpus/cassette-2.toml" <<'TOML'
version = 0x10
interactions = [
  {request = ["POST", "/a", {H = []}, "text", """two
lines"""], response = {status = 201, body_type = "text", body_content = '\x'}},
  [["GET", "/"], [404]],
]
TOML

# YAML cassette reader: the cassettes of the Python tests.
cp "$root"/tests/python/data/*.yaml "$out/yaml_corpus/"

# YAML reader core: a few documents of merge keys, binary scalars, records.
printf 'a: &x {b: 1}\nc: {<<: *x, d: [1, 2.5, true, ~, "s"]}\n' > "$out/yaml_reader_corpus/merge.yaml"
printf 'h:\n- !!binary |\n  aGVsbG8=\n' > "$out/yaml_reader_corpus/binary.yaml"
printf 'interactions:\n- request: {method: GET, uri: /}\n  response: {status: 200}\n' \
  > "$out/yaml_reader_corpus/record.yaml"
echo "built the fuzz targets in $out"
