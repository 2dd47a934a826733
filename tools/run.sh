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
# No desktop program yet: run the default machine, the CP/M test machine,
# headless on the greeting program the build assembled for it.
echo "The desktop program is not part of this build yet; running the default machine headless:"
exec build/bin/velmoran-headless --machine cpm-z80 \
  --drive program:0=build/tests/machines/cpm_hello.com --until-stop "$@"
