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

# pytest's exit status 5 (no tests collected) is no failure.
run_pytest() {
  local rc=0
  "$1" -m pytest -q tests/python || rc=$?
  [ "$rc" -eq 5 ] && rc=0
  return "$rc"
}
run_pytest .venv/bin/python

# The module also builds for the newest interpreter present when it differs
# from the one of .venv (3.13 on these machines): test it there as well.
newest=""
for cand in python3.13 $(ls -d "$(pyenv root 2>/dev/null || echo /nonexistent)"/versions/3.13*/bin/python3.13 2>/dev/null); do
  if "$cand" -c 'import sys; sys.exit(sys.version_info < (3, 13))' 2>/dev/null; then
    newest="$cand"; break
  fi
done
if [ -n "$newest" ] && ! .venv/bin/python -c 'import sys; sys.exit(sys.version_info >= (3, 13))'; then
  newest=""
fi
if [ -n "$newest" ]; then
  echo "== tests under $("$newest" --version)"
  [ -x .venv-3.13/bin/python ] || "$newest" -m venv .venv-3.13
  .venv-3.13/bin/python -m pip install -q --disable-pip-version-check pytest . >/tmp/tavrolink-pip313.log 2>&1 ||
    { cat /tmp/tavrolink-pip313.log >&2; exit 1; }
  run_pytest .venv-3.13/bin/python
fi
