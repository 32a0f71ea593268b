#!/usr/bin/env bash
# Sets the machine up, then builds and runs every test: the C++ core suite
# (GoogleTest through ctest) and the Python module suite (pytest). In CI
# (CI=true) the project's own sources build with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh
bash scripts/setup.sh

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
jobs=$(nproc 2>/dev/null || echo 2)
run_logged cpp-configure cmake -S . -B build/cpp -G Ninja -DTAVRO_BUILD_TESTS=ON \
  -DCMAKE_BUILD_TYPE=Release -DTAVRO_WERROR="$werror"
# The line is printed when sources changed since the last build that passed.
built=build/cpp/.tavrolink-built
if [ ! -f "$built" ] || [ -n "$(find src tests/cpp bench CMakeLists.txt -newer "$built" -type f -print -quit)" ]; then
  echo "tests: building the C++ core and its tests in build/cpp"
fi
run_logged cpp-build cmake --build build/cpp -j "$jobs"
touch "$built"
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
  if [ ! -x .venv-3.13/bin/python ] || [ ! -x .venv-3.13/bin/pip ]; then
    echo "tests: creating the environment .venv-3.13 ($("$newest" --version))"
    run_logged venv-3.13 "$newest" -m venv --clear .venv-3.13
  fi
  # Rebuilt, as for .venv, when the sources changed since the last install.
  stamp=.venv-3.13/.tavrolink-installed
  if [ ! -f "$stamp" ] || [ -n "$(find src python CMakeLists.txt pyproject.toml -newer "$stamp" -type f -print -quit)" ]; then
    echo "tests: building the module for $("$newest" --version) and installing it into .venv-3.13"
    SKBUILD_CMAKE_DEFINE="TAVRO_WERROR=$werror" \
      run_logged pip-3.13 .venv-3.13/bin/python -m pip install -v --disable-pip-version-check \
      pytest .
    touch "$stamp"
  fi
  echo "== tests under $("$newest" --version)"
  run_pytest .venv-3.13/bin/python
fi
