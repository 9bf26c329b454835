#!/usr/bin/env bash
# The core host's time from a candidate written to its picture after 60
# frames, against the bench's own minimal host doing only retro_unserialize +
# 60 x retro_run on the same state (bench/minimal_core_host.cpp), with Debian's
# Nestopia and bsnes-mercury (performance) on the RetroArch fixtures. The two
# run alternately, three times ROUNDS each; each prints its median, and the
# table gives the medians of those, the ratio (goal 1.25 or less) and the
# peak resident memory of the core host beside the minimal host's (goal: the
# core's own needs, which the minimal host shows, plus 16 MiB).
# Run by hand: bench/core_host.sh [ROUNDS]   (builds the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
rounds=${1:-20}
source scripts/packages.sh
scripts/install-packages "${BENCH_PACKAGES[@]}" cc65 libretro-nestopia libretro-bsnes-mercury-performance >/dev/null
cmake --preset release >/dev/null
cmake --build --preset release --target minimal_core_host core_host_bench vivedezov-core-host >/dev/null
bin=$ROOT/build/release/bench
export VIVEDEZOV_CORE_HOST=$ROOT/build/release/core/vivedezov-core-host
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
source states/tests/emulators/emulator-env.sh
build_rom "$WORK/lives.nes"
build_snes_rom "$WORK/lives.sfc"
fixtures=$ROOT/states/tests/emulators/fixtures
cores=/usr/lib/x86_64-linux-gnu/libretro

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-30s %10s %10s %6s %12s %12s\n' core "host ms" "minimal ms" ratio "host KiB" "minimal KiB"
for entry in "nestopia_libretro.so lives.nes retroarch-after.state" \
             "bsnes_mercury_performance_libretro.so lives.sfc retroarch-bsnes-performance-after.state"; do
  read -r core game state <<<"$entry"
  host_times=() minimal_times=() host_peak=0 minimal_peak=0
  for _ in 1 2 3; do
    read -r ms kib < <("$bin/minimal_core_host" "$cores/$core" "$WORK/$game" "$fixtures/$state" 60 "$rounds" 2>/dev/null)
    minimal_times+=("$ms"); minimal_peak=$(( kib > minimal_peak ? kib : minimal_peak ))
    read -r ms kib < <("$bin/core_host_bench" "$cores/$core" "$WORK/$game" "$fixtures/$state" 60 "$rounds")
    host_times+=("$ms"); host_peak=$(( kib > host_peak ? kib : host_peak ))
  done
  host=$(printf '%s\n' "${host_times[@]}" | median)
  minimal=$(printf '%s\n' "${minimal_times[@]}" | median)
  printf '%-30s %10s %10s %6.2f %12s %12s\n' "${core%_libretro.so}" "$host" "$minimal" \
    "$(awk -v a="$host" -v b="$minimal" 'BEGIN { print a / b }')" "$host_peak" "$minimal_peak"
done
