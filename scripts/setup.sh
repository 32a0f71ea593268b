#!/usr/bin/env bash
# Installs what this machine lacks to build and test tavrolink: the Debian
# packages of the native libraries and tools, a virtual environment in .venv
# with the test tools, and the project itself (built with `pip install .`).
# Idempotent; prints nothing when everything is already in place.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(g++ cmake ninja-build pkg-config libyaml-dev libre2-dev libicu-dev
  zlib1g-dev libdeflate-dev libbrotli-dev libzstd-dev libgtest-dev)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The newest Python 3.11+ on PATH runs the virtual environment.
PY=""
for cand in python3 python3.13 python3.12 python3.11; do
  if command -v "$cand" >/dev/null 2>&1 &&
     "$cand" -c 'import sys; sys.exit(sys.version_info < (3, 11))' 2>/dev/null; then
    PY="$cand"; break
  fi
done
[ -n "$PY" ] || { echo "setup: Python 3.11 or newer is required" >&2; exit 1; }

if [ ! -x .venv/bin/python ]; then
  "$PY" -m venv .venv
fi
VPY=.venv/bin/python
if ! "$VPY" -c 'import pytest' 2>/dev/null; then
  "$VPY" -m pip install -q --disable-pip-version-check pytest
fi

# Rebuild the package when its sources changed since the last install.
stamp=.venv/.tavrolink-installed
if [ ! -f "$stamp" ] || [ -n "$(find src python CMakeLists.txt pyproject.toml -newer "$stamp" -type f -print -quit)" ]; then
  "$VPY" -m pip install -q --disable-pip-version-check . >/tmp/tavrolink-pip.log 2>&1 ||
    { cat /tmp/tavrolink-pip.log >&2; exit 1; }
  touch "$stamp"
fi
