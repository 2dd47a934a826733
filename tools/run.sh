#!/usr/bin/env bash
# Installs what is missing, builds Velmoran and starts it; a first start
# opens the window on the Z80 + TMS9918 demonstration. Only the program, the
# headless driver and what they need are built here; the tests and
# benchmarks are built by the test command (.ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The desktop program is a target only where Qt was found.
targets=(velmoran-headless)
if cmake --build build --target help | grep -q '^velmoran: '; then
  targets+=(velmoran)
fi
cmake --build build -j "$(nproc)" --target "${targets[@]}"

if [ -x build/bin/velmoran ]; then
  exec build/bin/velmoran "$@"
fi
# No desktop program in this build: run the demonstration headless for five
# seconds and leave its last picture beside the build.
echo "The desktop program is not part of this build; running the demonstration headless:"
build/bin/velmoran-headless --machine tms-demo --seconds 5 --screenshot build/tms-demo.png "$@"
echo "Its last picture: build/tms-demo.png"
