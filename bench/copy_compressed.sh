#!/usr/bin/env bash
# vivedezov-cli copy into a gzip'd save-state against the same copy into the
# plain state: a 4 MiB state (runs of zeros and noise, as emulator states
# are), a 64 KiB range, alternating the two, five samples each (20 copies per
# sample). Prints each one's median time per copy, the ratio (gzip / plain:
# the gzip target is unpacked, changed, packed again and replaced whole, so it
# is expected to cost more) and each one's peak resident memory.
# Run by hand: bench/copy_compressed.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/install-packages "${BENCH_PACKAGES[@]}" gzip
cmake --preset release >/dev/null
cmake --build --preset release --target vivedezov-cli >/dev/null
cli=$PWD/build/release/cli/vivedezov-cli

work=$(mktemp -d /tmp/vivedezov-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# state FILE: 64 blocks of 16 KiB noise and 48 KiB zeros, 4 MiB in all.
state() {
  for (( i = 0; i < 64; i++ )); do
    head -c 16K /dev/urandom
    head -c 48K /dev/zero
  done >"$1"
}
state "$work/after.plain"
state "$work/before.plain"
gzip -c "$work/after.plain" >"$work/after.gz"
gzip -c "$work/before.plain" >"$work/before.gz"

runs=5
repeats=20
first=$(( 2 << 20 ))
last=$(( first + (64 << 10) - 1 ))

# measure SOURCE TARGET: "seconds_per_copy peak_kib" for one sample.
measure() {
  local start end
  sync
  start=$(date +%s%N)
  for (( r = 0; r < repeats; r++ )); do "$cli" copy --decimal "$first" "$last" "$1" "$2" >/dev/null; done
  end=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak" "$cli" copy --decimal "$first" "$last" "$1" "$2" >/dev/null
  echo "$(( end - start ))" "$(cat "$work/peak")" | awk -v n="$repeats" '{ printf "%.6f %d\n", $1 / 1e9 / n, $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
largest() { sort -g | tail -n 1; }

plain=() packed=()
for (( i = 0; i < runs; i++ )); do
  plain+=("$(measure "$work/after.plain" "$work/before.plain")")
  packed+=("$(measure "$work/after.plain" "$work/before.gz")")
done

# The gzip target must hold exactly what the plain target holds.
gzip -dc "$work/before.gz" >"$work/before.unpacked"
cmp -s -i "$first:$first" -n $(( last - first + 1 )) "$work/before.unpacked" "$work/after.plain" ||
  { echo "the gzip target does not hold the copied range"; exit 1; }

plain_time=$(printf '%s\n' "${plain[@]}" | cut -d' ' -f1 | median)
packed_time=$(printf '%s\n' "${packed[@]}" | cut -d' ' -f1 | median)
plain_peak=$(printf '%s\n' "${plain[@]}" | cut -d' ' -f2 | largest)
packed_peak=$(printf '%s\n' "${packed[@]}" | cut -d' ' -f2 | largest)
printf 'copy of 64 KiB into a 4 MiB state (%s bytes gzip'"'"'d)\n' "$(stat -c %s "$work/before.gz")"
printf '  plain target: %8.2f ms per copy, peak %6d KiB\n' "$(awk -v t="$plain_time" 'BEGIN { print t * 1000 }')" "$plain_peak"
printf '  gzip target:  %8.2f ms per copy, peak %6d KiB\n' "$(awk -v t="$packed_time" 'BEGIN { print t * 1000 }')" "$packed_peak"
printf '  ratio gzip / plain: %.1f\n' "$(awk -v a="$packed_time" -v b="$plain_time" 'BEGIN { print a / b }')"
