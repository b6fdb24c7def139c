#!/usr/bin/env bash
# Installs what is needed, builds, and runs the demo.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
"$root/build/demo/mox-demo"
PYTHONPATH="$root/build/python" /usr/bin/python3 "$root/demo/python_demo.py"
