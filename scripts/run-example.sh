#!/usr/bin/env bash
# Sets the machine up, then runs the example that records, matches and
# replays interactions through tavrolink.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec .venv/bin/python examples/replay_demo.py "$@"
