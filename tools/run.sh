#!/usr/bin/env bash
# Installs what is missing, builds Velmoran and starts it on its default machine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

if [ -x build/bin/velmoran ]; then
  exec build/bin/velmoran "$@"
fi
echo "Built the Velmoran libraries and tests in build/."
echo "The desktop program is not part of this build yet, so there is nothing to start."
