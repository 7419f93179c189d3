#!/usr/bin/env bash
# Times VELDRAN converting an 8192 x 8192 image headless (64 MiB of samples
# in, a 192 MiB PPM out) against the floor of moving the same bytes with cat
# (the image read three times, 192 MiB written), interleaved, and prints the
# medians and their ratio (target: at most 1.5). Also shows the peak memory
# of a conversion of this image and of one 64 times smaller: it must not grow
# with the image.
#
#   bench/veldran_bench.sh [runs] [folder]     (defaults: 7 runs, a temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=${VELDRAN:-$root/build/bin/VELDRAN}
runs=${1:-7}
size=8192
if [[ $# -ge 2 ]]; then
  folder=$2
  cleanup() { rm -f "$folder"/BIG.* "$folder"/SMALL.* "$folder"/floor.ppm "$folder"/rgb.pal; }
else
  folder=$(mktemp -d)
  cleanup() { rm -rf "$folder"; }
fi

if [[ ! -x $program ]]; then
  echo "no program at $program: build first (cmake --workflow --preset default)" >&2
  exit 1
fi
mkdir -p "$folder"
trap cleanup EXIT
cd "$folder"

# One label per image; both share a palette of distinct colours.
write_label() {  # name lines samples
  printf 'OBJECT = IMAGE\r\n  IMAGE_LINES = %d\r\n  LINE_SAMPLES = %d\r\nEND_OBJECT = IMAGE\r\n' "$2" "$3" > "$1.LBL"
  printf 'IMAGE_POINTER = %s.IMG\r\nPAL_POINTER = rgb.pal\r\nEND\r\n' "$1" >> "$1.LBL"
}
for ((i = 0; i < 256; i++)); do echo "$i $i $(((i * 7) % 256)) $((255 - i))"; done > rgb.pal
head -c $((size * size)) /dev/urandom > BIG.IMG
head -c $((size * size / 64)) /dev/urandom > SMALL.IMG
write_label BIG "$size" "$size"
write_label SMALL $((size / 8)) $((size / 8))

# Enter chooses the label the type-ahead finds; the second Enter ends the wait.
convert() { printf '%s\r\r' "$1" | "$program" > /dev/null; }
floor() { cat BIG.IMG BIG.IMG BIG.IMG > floor.ppm; }

seconds() {  # command...
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

convert B  # warm the caches and check the result once
expected=$((17 + 3 * size * size))  # "P6\n8192 8192\n255\n" and the pixels
actual=$(wc -c < BIG.ppm)
if [[ $actual -ne $expected ]]; then
  echo "BIG.ppm holds $actual bytes, not $expected" >&2
  exit 1
fi
floor

program_times=()
floor_times=()
for ((run = 1; run <= runs; run++)); do
  floor_times+=("$(seconds floor)")
  program_times+=("$(seconds convert B)")
done
program_median=$(printf '%s\n' "${program_times[@]}" | median)
floor_median=$(printf '%s\n' "${floor_times[@]}" | median)
ratio=$(awk -v p="$program_median" -v f="$floor_median" 'BEGIN { printf "%.2f", p / f }')

peak_kib() {  # label prefix
  if [[ -x /usr/bin/time ]]; then
    printf '%s\r\r' "$1" | /usr/bin/time -f %M "$program" 2>&1 > /dev/null | tail -1
  else
    echo "?"
  fi
}

printf 'VELDRAN %dx%d headless, %d interleaved runs\n' "$size" "$size" "$runs"
printf '  VELDRAN median %.3f s   (runs: %s)\n' "$program_median" "${program_times[*]}"
printf '  cat floor      %.3f s   (runs: %s)\n' "$floor_median" "${floor_times[*]}"
printf '  ratio          %s   (target at most 1.5)\n' "$ratio"
printf '  peak memory    %s KiB for %dx%d, %s KiB for %dx%d\n' \
  "$(peak_kib B)" "$size" "$size" "$(peak_kib S)" $((size / 8)) $((size / 8))
awk -v r="$ratio" 'BEGIN { exit !(r <= 1.5) }' || { echo "  over the target" >&2; exit 1; }
