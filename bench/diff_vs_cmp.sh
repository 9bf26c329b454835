#!/usr/bin/env bash
# vivedezov-cli diff against `cmp -l | wc -l` on two 256 MiB files, for a few
# differing bytes (sparse) and for about 1% of the bytes in clusters (dense).
# Runs alternate between the two; prints the median wall time of each, their
# ratio and the peak resident memory (/usr/bin/time -f %M, in KiB).
# Usage: bench/diff_vs_cmp.sh [RUNS]   (builds the release preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
cmake --preset release >/dev/null
cmake --build --preset release --target vivedezov-cli search_bench >/dev/null
cli=build/release/cli/vivedezov-cli
bench=build/release/bench/search_bench
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for pattern in sparse dense; do
  "$bench" make-files "$dir" 256 "$pattern"
  cat "$dir/a.bin" "$dir/b.bin" >/dev/null  # both in the page cache
  : >"$dir/diff.times"; : >"$dir/cmp.times"
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f '%e %M' -o "$dir/t" sh -c "'$cli' diff '$dir/a.bin' '$dir/b.bin' | wc -l >'$dir/diff.lines'"
    cat "$dir/t" >>"$dir/diff.times"
    /usr/bin/time -f '%e %M' -o "$dir/t" sh -c "cmp -l '$dir/a.bin' '$dir/b.bin' | wc -l >'$dir/cmp.lines'"
    cat "$dir/t" >>"$dir/cmp.times"
  done
  diff_time=$(cut -d' ' -f1 "$dir/diff.times" | median)
  cmp_time=$(cut -d' ' -f1 "$dir/cmp.times" | median)
  diff_rss=$(cut -d' ' -f2 "$dir/diff.times" | sort -n | tail -1)
  cmp_rss=$(cut -d' ' -f2 "$dir/cmp.times" | sort -n | tail -1)
  echo "$pattern: diff ${diff_time}s (lines $(cat "$dir/diff.lines"), peak ${diff_rss} KiB)," \
       "cmp -l | wc -l ${cmp_time}s (lines $(cat "$dir/cmp.lines"), peak ${cmp_rss} KiB)," \
       "cmp/diff time ratio $(awk -v a="$cmp_time" -v b="$diff_time" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
done
