#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: the C++ core suite
# (GoogleTest through ctest) and the Python module suite (pytest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/cpp -G Ninja -DTAVRO_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/cpp -j "$jobs" >/tmp/tavrolink-build.log 2>&1 ||
  { tail -n 80 /tmp/tavrolink-build.log; exit 1; }
(cd build/cpp && ctest --output-on-failure -j "$jobs")

status=0
.venv/bin/python -m pytest -q tests/python || status=$?
# No Python tests collected is not a failure.
[ "$status" -eq 5 ] && status=0
exit "$status"
