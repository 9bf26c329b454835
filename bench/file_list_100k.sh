#!/usr/bin/env bash
# Opening a folder of 100,000 files in a file pane's list, against `ls -1` on
# the same folder in the same run. Goal: the list takes at most 3 times as long.
# Builds the release preset's benchmark, makes the folder in a temporary
# place, and removes it afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target bench_file_list >/dev/null

folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
# Mixed case and a scrambled creation order, so the sort has work to do.
(cd "$folder" && seq 1 100000 |
  awk '{ printf "%s%05d.zs%d\n", ($1 % 2 ? "State" : "state"), ($1 * 7919) % 100000, $1 % 10 }' |
  xargs touch)

QT_QPA_PLATFORM=offscreen "$root/build/release/bench/bench_file_list" "$folder"
