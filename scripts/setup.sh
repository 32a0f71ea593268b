#!/usr/bin/env bash
# Installs what this machine lacks to build and test tavrolink: the Debian
# packages of the native libraries and tools (and, when the chosen Python is
# Debian's own, its venv module and headers), a virtual environment in .venv
# with the test tools, and the project itself (built with `pip install .`).
# Idempotent; prints one line per step it takes and nothing when everything
# is already in place. A step that fails prints the path of its log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/logged.sh

APT_PACKAGES=(g++ cmake ninja-build pkg-config libyaml-dev libre2-dev libicu-dev
  zlib1g-dev libdeflate-dev libbrotli-dev libzstd-dev libgtest-dev)

# The newest Python 3.11+ on PATH runs the virtual environment.
pick_python() {
  PY=""
  local cand
  for cand in python3 python3.13 python3.12 python3.11; do
    if command -v "$cand" >/dev/null 2>&1 &&
       "$cand" -c 'import sys; sys.exit(sys.version_info < (3, 11))' 2>/dev/null; then
      PY="$cand"; return
    fi
  done
}

# Debian's interpreters come without their venv module (ensurepip) and
# without the C headers an extension module is built against: those are the
# packages pythonX.Y-venv and pythonX.Y-dev, or python3-venv and python3-dev
# for the default python3. An interpreter that no Debian package owns (a
# pyenv or source build) brings both itself.
python_packages() {
  local exe default
  exe="$("$PY" -c 'import os, sys; print(os.path.realpath(sys.executable))')"
  dpkg-query -S "$exe" >/dev/null 2>&1 || return 0
  default="$(readlink -f /usr/bin/python3 2>/dev/null || true)"
  if [ "$exe" = "$default" ]; then
    echo python3-venv python3-dev
  else
    local ver
    ver="$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
    echo "python$ver-venv" "python$ver-dev"
  fi
}

pick_python
if [ -n "$PY" ]; then
  APT_PACKAGES+=($(python_packages))
else
  # No Python 3.11+ on PATH: Debian's python3 (3.11 from Debian 12 on).
  APT_PACKAGES+=(python3 python3-venv python3-dev)
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  run_logged setup-apt-update $sudo apt-get update -qq
  run_logged setup-apt-install $sudo env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq "${missing[@]}"
fi

[ -n "$PY" ] || pick_python
[ -n "$PY" ] || { echo "setup: Python 3.11 or newer is required" >&2; exit 1; }

# A venv whose creation failed half-way (no pip in it) is made again.
if [ ! -x .venv/bin/python ] || [ ! -x .venv/bin/pip ]; then
  echo "setup: creating the environment .venv ($("$PY" --version))"
  run_logged setup-venv "$PY" -m venv --clear .venv
fi
VPY=.venv/bin/python
if ! "$VPY" -c 'import pytest' 2>/dev/null; then
  echo "setup: installing pytest into .venv"
  run_logged setup-pytest "$VPY" -m pip install --disable-pip-version-check pytest
fi

# Rebuild the package when its sources changed since the last install. In CI
# (CI=true) the project's own sources build with warnings as errors.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
stamp=.venv/.tavrolink-installed
if [ ! -f "$stamp" ] || [ -n "$(find src python CMakeLists.txt pyproject.toml -newer "$stamp" -type f -print -quit)" ]; then
  echo "setup: building the module and installing it into .venv"
  SKBUILD_CMAKE_DEFINE="TAVRO_WERROR=$werror" \
    run_logged setup-pip "$VPY" -m pip install -v --disable-pip-version-check .
  touch "$stamp"
fi
