#!/usr/bin/env bash
# Builds the libFuzzer targets (not part of CI): the body decoders and the
# TOML cassette reader.
#   tests/fuzz/build.sh [output-dir]     (default: build/fuzz)
# Then run, for example:
#   build/fuzz/body_fuzz -max_total_time=300 -rss_limit_mb=2048 build/fuzz/corpus
#   build/fuzz/toml_fuzz -max_total_time=600 -rss_limit_mb=2048 build/fuzz/toml_corpus
# The corpus folders are seeded with a few valid bodies of each encoding and
# with TOML documents (the valid cases of the conformance suite beside the
# project, when present, and small cassettes).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build/fuzz}"
mkdir -p "$out/corpus" "$out/toml_corpus"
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

# The TOML reader with everything a cassette load touches.
# shellcheck disable=SC2046
"$CXX" "${flags[@]}" "$root/tests/fuzz/toml_fuzz.cc" "$root"/src/cassette/format_toml/*.cc \
  "$root"/src/cassette/format/*.cc "$root"/src/cassette/*.cc "$root"/src/matching/*.cc \
  "$root"/src/body/*.cc "$root"/src/protocol/*.cc \
  $(pkg-config --cflags --libs icu-uc yaml-0.1 zlib libbrotlidec libzstd) -o "$out/toml_fuzz"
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
echo "built $out/toml_fuzz; seeds in $out/toml_corpus"
