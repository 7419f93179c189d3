#!/usr/bin/env bash
# Times VELDRAN converting an 8192 x 8192 image headless (64 MiB of samples
# in, a 192 MiB PPM out) against the floor of moving the same bytes with cat
# (the image read three times into a new 192 MiB file).
#
#   bench/veldran_bench.sh [--rounds N] [--dir DIR] [--program PATH]...
#
# Makes the images, labels and palette in DIR (default: a temporary folder,
# removed at the end; the floor and the program write into it, so it decides
# the file system measured). Then runs N rounds (default 21, after one
# warm-up round), each of them
#   cat BIG.IMG BIG.IMG BIG.IMG > floor.ppm      the floor
#   VELDRAN < keys > /dev/null                   Enter on BIG.LBL, Enter again
# in this order, and every command writes a new file: its output is removed
# before the run, untimed. It prints for each command the median elapsed
# time, its ratio to the median floor, the median of the ratios of each run
# to the floor run of its round (steadier when the machine's speed drifts),
# the median CPU time (user + system) and the median peak resident memory;
# then the peak memory of VELDRAN on images of other sizes, which must stay
# the same. The target is a ratio of at most 1.2; the script fails above it.
# --program times that VELDRAN binary instead of build/bin/VELDRAN; given
# more than once, each is timed in every round, in the order given.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=21
dir=""
programs=()
target=1.2

while [[ $# -gt 0 ]]; do
    case "$1" in
        --rounds) rounds="$2"; shift 2 ;;
        --dir) dir="$2"; shift 2 ;;
        --program) programs+=("$(realpath "$2")"); shift 2 ;;
        -h|--help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done
[[ ${#programs[@]} -gt 0 ]] || programs=("$repo/build/bin/VELDRAN")

if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time for the memory figures (Debian package: time)" >&2
    exit 1
fi
for program in "${programs[@]}"; do
    if [[ ! -x $program ]]; then
        echo "no program at $program: build first (cmake --workflow --preset default)" >&2
        exit 1
    fi
done

if [[ -n $dir ]]; then
    mkdir -p "$dir"
    dir=$(realpath "$dir")
    cleanup() { rm -f "$dir"/{BIG,SMALL,WIDE}.{IMG,LBL,ppm} "$dir"/{floor.ppm,rgb.pal,keys-*,mem}; }
else
    dir=$(mktemp -d)
    cleanup() { rm -rf "$dir"; }
fi
trap cleanup EXIT
cd "$dir"

# One label per image; all share a palette of distinct colours.
write_label() {  # name lines samples
    printf 'OBJECT = IMAGE\r\n  IMAGE_LINES = %d\r\n  LINE_SAMPLES = %d\r\nEND_OBJECT = IMAGE\r\n' \
        "$2" "$3" > "$1.LBL"
    printf 'IMAGE_POINTER = %s.IMG\r\nPAL_POINTER = rgb.pal\r\nEND\r\n' "$1" >> "$1.LBL"
    head -c $(($2 * $3)) /dev/urandom > "$1.IMG"
    # The type-ahead finds the label by its first letter; the second Enter ends the wait.
    printf '%s\r\r' "${1:0:1}" > "keys-$1"
}
for ((i = 0; i < 256; i++)); do echo "$i $i $(((i * 7) % 256)) $((255 - i))"; done > rgb.pal
write_label BIG 8192 8192
write_label SMALL 1024 1024
write_label WIDE 256 32767

# Runs one command with a new output file; prints its elapsed seconds, its
# CPU seconds (user + system of its processes) and its peak resident memory
# in KiB. The removal of the old output is not timed.
measure() {  # output stdin stdout command...
    local output=$1 input=$2 result=$3 times elapsed user system
    shift 3
    rm -f "$output"
    times=$( { TIMEFORMAT='%3R %3U %3S'; time /usr/bin/time -o mem -f %M "$@" < "$input" > "$result"; } 2>&1 )
    read -r elapsed user system <<< "$times"
    echo "$elapsed $(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }') $(tail -1 mem)"
}
floor() { measure floor.ppm /dev/null floor.ppm cat BIG.IMG BIG.IMG BIG.IMG; }
convert() { measure "$2.ppm" "keys-$2" /dev/null "$1"; }  # program label

median() { awk 'NF' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The warm-up round fills the page cache and checks each program's picture.
floor > /dev/null
expected=$((17 + 3 * 8192 * 8192))  # "P6\n8192 8192\n255\n" and the pixels
for program in "${programs[@]}"; do
    convert "$program" BIG > /dev/null
    actual=$(wc -c < BIG.ppm)
    if [[ $actual -ne $expected ]]; then
        echo "$program: BIG.ppm holds $actual bytes, not $expected" >&2
        exit 1
    fi
done

declare -a floor_runs=()
declare -A runs=() pairs=()
for ((round = 1; round <= rounds; round++)); do
    floor_run=$(floor)
    floor_runs+=("$floor_run")
    for p in "${!programs[@]}"; do
        run=$(convert "${programs[$p]}" BIG)
        runs[$p]+="$run"$'\n'
        pairs[$p]+="$(awk -v a="${run%% *}" -v b="${floor_run%% *}" 'BEGIN { print a / b }')"$'\n'
    done
done
rm -f floor.ppm BIG.ppm

column_median() { awk -v c="$1" '{ print $c }' | median; }  # column
floor_median=$(printf '%s\n' "${floor_runs[@]}" | column_median 1)

printf 'VELDRAN 8192 x 8192 headless, %d interleaved rounds, every output a new file in %s\n\n' \
    "$rounds" "$(df --output=fstype "$dir" | tail -1)"
printf '| %-27s | %8s | %5s | %10s | %5s | %8s |\n' command "median s" ratio "pair ratio" "cpu s" "peak KiB"
printf '| %s | %s | %s | %s | %s | %s |\n' "$(printf -- '-%.0s' {1..27})" "-------:" "----:" "---------:" "----:" "-------:"
row() {  # name runs pair-ratios
    local time ratio pair
    time=$(column_median 1 <<< "$2")
    ratio=$(awk -v a="$time" -v b="$floor_median" 'BEGIN { printf "%.2fx", a / b }')
    pair=$([[ -n $3 ]] && median <<< "$3" | awk '{ printf "%.2fx", $1 }' || echo -)
    printf '| %-27s | %8.3f | %5s | %10s | %5.3f | %8d |\n' "$1" "$time" "$ratio" "$pair" \
        "$(column_median 2 <<< "$2")" "$(column_median 3 <<< "$2")"
}
row "cat IMG IMG IMG > floor.ppm" "$(printf '%s\n' "${floor_runs[@]}")" ""
for p in "${!programs[@]}"; do
    name=VELDRAN
    [[ ${#programs[@]} -eq 1 ]] || name="VELDRAN ($((p + 1)))"
    row "$name" "${runs[$p]}" "${pairs[$p]}"
done
[[ ${#programs[@]} -eq 1 ]] || for p in "${!programs[@]}"; do echo "  ($((p + 1))) ${programs[$p]}"; done

printf '\nrounds, elapsed s (floor / VELDRAN'
[[ ${#programs[@]} -eq 1 ]] || printf ' (1) ...'
printf '):\n'
for ((round = 0; round < rounds; round++)); do
    line="  ${floor_runs[$round]%% *}"
    for p in "${!programs[@]}"; do
        line+=" $(awk -v r=$((round + 1)) 'NF && ++n == r { print $1 }' <<< "${runs[$p]}")"
    done
    echo "$line"
done

# The memory figures, each checked against the size its picture must have.
memory=()
for spec in SMALL:1024:1024 BIG:8192:8192 WIDE:32767:256; do
    IFS=: read -r label width height <<< "$spec"
    peak=$(convert "${programs[0]}" "$label" | awk '{ print $3 }')
    size=$(( $(printf 'P6\n%d %d\n255\n' "$width" "$height" | wc -c) + 3 * width * height ))
    if [[ $(wc -c < "$label.ppm") -ne $size ]]; then
        echo "$label.ppm does not hold $size bytes" >&2
        exit 1
    fi
    rm -f "$label.ppm"
    memory+=("$peak KiB for ${width}x${height}")
done
printf '\npeak resident memory of VELDRAN: %s, %s, %s\n' "${memory[@]}"

status=0
for p in "${!programs[@]}"; do
    ratio=$(column_median 1 <<< "${runs[$p]}" | awk -v b="$floor_median" '{ print $1 / b }')
    if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r > t) }'; then
        echo "over the target of ${target}x: ${programs[$p]}" >&2
        status=1
    fi
done
exit $status
