#!/usr/bin/env bash
# Builds the C++ benchmarks in Release mode and runs them, then runs the
# Python benchmarks against the installed module. Each prints throughput and
# its ratio against the plain-Python way of doing the same job.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
bash scripts/setup.sh
# The peers the Python benchmarks compare with (best effort: the run goes on
# without them).
.venv/bin/python -c 'import yaml, brotli, zstandard' 2>/dev/null ||
  run_logged bench-pip .venv/bin/python -m pip install --disable-pip-version-check \
    pyyaml brotli zstandard || true
run_logged bench-configure cmake -S . -B build/bench -G Ninja -DTAVRO_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Release
run_logged bench-build cmake --build build/bench -j "$(nproc)"
export PATH="$PWD/.venv/bin:$PATH"  # C++ benchmarks call python3 for their baselines
for b in build/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" || echo "(exited $?: a target above is missed)"
done
for b in bench/*_bench.py; do
  [ -e "$b" ] || continue
  echo "== $(basename "$b")"
  .venv/bin/python "$b" || echo "(exited $?)"
done
