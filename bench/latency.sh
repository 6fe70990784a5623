#!/bin/sh
# One command for the latency figures: builds bench/latency.c statically into build/ and runs it on
# three cores (CORES, "12,13,14" unless given) with this tree's build/checklist beside the
# baseline given (BASELINE, unless given the build in /work/baseline), dialog and whiptail.
#
#   bench/latency.sh [latency options: --rounds N, --idle S, --busy, --json] [name=path ...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cores=${CORES:-12,13,14}
baseline=${BASELINE:-/work/baseline/build/checklist}
mkdir -p "$root/build"
cc -std=c11 -O2 -Wall -Wextra -static -o "$root/build/bench_latency" "$root/bench/latency.c"
uptime
exec taskset -c "$cores" "$root/build/bench_latency" "$@" \
  checklist="$root/build/checklist" baseline="$baseline"
