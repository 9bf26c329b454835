#!/usr/bin/env bash
# vivedezov-cli copy against dd: the same range copied in place between two
# 512 MiB files, once 384 MiB and once 4 KiB, alternating the two tools: five
# samples of one copy for 384 MiB, fifteen of 100 copies for 4 KiB (a start-up
# race, where a sample is easily thrown by anything else running). Prints each
# one's median time per copy, the ratio (vivedezov / dd, goal
# <= 1.0) and each one's peak resident memory (goal < 16 MiB).
# Run by hand: bench/copy_vs_dd.sh   (needs about 1 GiB free in /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/install-packages "${BENCH_PACKAGES[@]}"
cmake --preset release >/dev/null
cmake --build --preset release --target vivedezov-cli >/dev/null
cli=$PWD/build/release/cli/vivedezov-cli

work=$(mktemp -d /tmp/vivedezov-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
source_file=$work/source
target_file=$work/target
head -c 512M /dev/urandom >"$source_file"
head -c 512M /dev/urandom >"$target_file"

# measure REPEATS COMMAND...: one sample, the wall time of REPEATS back-to-back
# runs (a 4 KiB copy takes about as long as starting a process, so one run is
# below the noise), then the peak resident memory of one more run under GNU
# time. Dirty pages are flushed first so no run pays for another's writes.
# Prints "seconds_per_run peak_kib".
measure() {
  local repeats=$1 start end
  shift
  sync
  start=$(date +%s%N)
  for (( r = 0; r < repeats; r++ )); do "$@" >/dev/null; done
  end=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
  echo "$(( end - start ))" "$(cat "$work/peak")" | awk -v n="$repeats" '{ printf "%.6f %d\n", $1 / 1e9 / n, $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -g | tail -n 1; }

# bench NAME OFFSET LENGTH REPEATS SAMPLES: copies bytes OFFSET..OFFSET+LENGTH-1
# both ways, REPEATS times per sample.
bench() {
  local name=$1 offset=$2 length=$3 repeats=$4 runs=$5
  local last=$(( offset + length - 1 ))
  local ours=() theirs=()
  for (( i = 0; i < runs; i++ )); do
    ours+=("$(measure "$repeats" "$cli" copy --decimal --zero-based "$offset" "$last" "$source_file" "$target_file")")
    theirs+=("$(measure "$repeats" dd if="$source_file" of="$target_file" bs=1M conv=notrunc \
      iflag=skip_bytes,count_bytes oflag=seek_bytes skip="$offset" seek="$offset" count="$length" status=none)")
  done
  # Both tools must have left the range equal in both files.
  cmp -s -i "$offset:$offset" -n "$length" "$source_file" "$target_file" || { echo "range differs after $name"; exit 1; }
  [ "$(stat -c %s "$target_file")" -eq $(( 512 << 20 )) ] || { echo "target changed length"; exit 1; }

  local ours_time dd_time ours_peak dd_peak
  ours_time=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
  dd_time=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
  ours_peak=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | largest)
  dd_peak=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | largest)
  awk -v n="$name" -v a="$ours_time" -v b="$dd_time" -v pa="$ours_peak" -v pb="$dd_peak" 'BEGIN {
    printf "%-8s vivedezov-cli %.4f s, dd %.4f s, ratio %.3f; peak RSS vivedezov-cli %.1f MiB, dd %.1f MiB\n",
      n, a, b, a / b, pa / 1024, pb / 1024 }'
}

echo "median of the samples, alternating, time per copy; $(uname -srm), $(nproc) cores"
bench "384 MiB" $(( 64 << 20 )) $(( 384 << 20 )) 1 5
bench "4 KiB" $(( (100 << 20) + 123 )) 4096 100 15
