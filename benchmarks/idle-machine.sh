#!/usr/bin/env bash
# How much of one host core an idle machine takes while it runs paced in real
# time: the headless driver runs the CP/M Z80 machine, whose program waits in
# a jump to itself, for SECONDS of real time, and this prints the process's
# user and system time over its wall time, start-up included. A report, not
# a check: it never fails on the figure.
#
#   benchmarks/idle-machine.sh [BUILD_DIR (build)] [SECONDS (10)]
set -euo pipefail

build=${1:-build}
seconds=${2:-10}
driver=$build/bin/velmoran-headless
program=$build/benchmarks/idle.com
for file in "$driver" "$program"; do
    [[ -f $file ]] || { echo "idle-machine: $file is missing; build the project first" >&2; exit 2; }
done

TIMEFORMAT='%R %U %S'
figures=$({ time "$driver" --machine cpm-z80 --drive "program:0=$program" --seconds "$seconds" >/dev/null; } 2>&1)
read -r wall user system <<<"$figures"
awk -v wall="$wall" -v user="$user" -v sys="$system" -v seconds="$seconds" 'BEGIN {
    printf "idle CP/M machine, %s s paced: %.2f %% of one core (user %.3f s, system %.3f s, wall %.3f s)\n",
        seconds, 100 * (user + sys) / wall, user, sys, wall
}'
