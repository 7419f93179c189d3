#!/usr/bin/env bash
# Times gridfilter against a plain copy of the same file, on a large grid and
# on two narrow ones.
#
#   bench/run_benchmark.sh [--quick] [--rounds N] [--grids LIST] [--dir DIR] [--program PATH]...
#
# Generates (once, then reuses) in DIR (default: build/bench in the
# repository, which git ignores) grids with about 2 % void cells:
#   large    10,000 rows x 10,000 columns (406 MB)
#   short    100 rows of the same width (for the memory figures)
#   column   10,000,000 rows x 1 column (100 MB)
#   strip    1,000,000 rows x 10 columns (46 MB)
# Then runs N rounds (default 15, after one warm-up round that is not
# counted). A round runs every command once, one after the other:
#   cat large > out         the floor of the large grid
#   gridfilter large        windows 1x1, 3x3, 5x5
#   cat column > out        the floor of the column grid
#   gridfilter column       window 5x1 (5 rows by 1 column)
#   cat strip > out         the floor of the strip grid
#   gridfilter strip        window 5x5
# The output file is removed before every command, outside the timing, so
# that each one writes a new file. For each command it prints the median
# elapsed time, its ratio to the median of its grid's floor, the median of
# the ratios of each run to the floor run of the same round (steadier when
# the machine's speed drifts), the median CPU time (user + system of all its
# threads) and the median peak resident memory. Then the targets and the
# memory comparison: gridfilter 5x5 on the short and the large grid, and the
# narrow grids against the large one.
# --quick uses grids of 2,000 x 2,000, 100 x 2,000, 1,000,000 x 1 and
# 100,000 x 10 instead.
# --grids times only the commands of the grids named (comma-separated, of
# large, column and strip); the targets of the others are then left out.
# --program times that gridfilter binary (another build, for comparison)
# instead of building the release build of the sources as they stand; given
# more than once, every round runs each program on each grid, one after the
# other, and the table numbers them (#1, #2, ...) in the order given.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rows=10000
columns=10000
column_rows=10000000
strip_rows=1000000
short_rows=100
rounds=15
dir="$repo/build/bench"
programs=()
only=",large,column,strip,"

while [[ $# -gt 0 ]]; do
    case "$1" in
        --quick) rows=2000; columns=2000; column_rows=1000000; strip_rows=100000; shift ;;
        --rounds) rounds="$2"; shift 2 ;;
        --grids) only=",$2,"; shift 2 ;;
        --dir) dir="$2"; shift 2 ;;
        --program) programs+=("$(realpath "$2")"); shift 2 ;;
        -h|--help) sed -n '2,37p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time for the memory figures (Debian package: time)" >&2
    exit 1
fi

if [[ ${#programs[@]} -eq 0 ]]; then
    # The program as the sources stand now, in the release build.
    programs=("$repo/build/bin/gridfilter")
    (
        cd "$repo"
        [[ -f build/CMakeCache.txt ]] || cmake --preset default >/dev/null
        cmake --build --preset default --target gridfilter >/dev/null
    )
fi

mkdir -p "$dir"
make_grid="$dir/make_grid"
if [[ ! -x "$make_grid" || "$repo/bench/make_grid.cpp" -nt "$make_grid" ]]; then
    "${CXX:-c++}" -O2 -std=c++20 -o "$make_grid" "$repo/bench/make_grid.cpp"
fi

declare -A grid_file grid_shape
add_grid() {  # name rows columns
    grid_file[$1]="$dir/grid-$2x$3.grd"
    grid_shape[$1]="$2 rows x $3 columns"
    if [[ ! -s ${grid_file[$1]} ]]; then
        echo "generating ${grid_file[$1]}"
        "$make_grid" "${grid_file[$1]}.part" "$2" "$3" 2 1
        mv "${grid_file[$1]}.part" "${grid_file[$1]}"
    fi
}
add_grid large "$rows" "$columns"
add_grid short "$short_rows" "$columns"
add_grid column "$column_rows" 1
add_grid strip "$strip_rows" 10

out="$dir/out.grd"
scratch="$dir/run"
mkdir -p "$scratch"

# The commands of a round, in order: grid and window (height width), or
# grid and "floor".
all_cases=("large floor" "large 1 1" "large 3 3" "large 5 5"
           "column floor" "column 5 1"
           "strip floor" "strip 5 5")
cases=()
for c in "${all_cases[@]}"; do
    [[ $only == *",${c%% *},"* ]] && cases+=("$c")
done
if [[ ${#cases[@]} -eq 0 ]]; then
    echo "no grid chosen: --grids takes large, column and strip" >&2
    exit 2
fi

key_of() { tr ' ' _ <<< "$1"; }

# The answers to gridfilter's prompts, one file per command.
for c in "${cases[@]}" "short 5 5"; do
    read -r grid height width <<< "$c"
    [[ $height == floor ]] && continue
    printf '%s\n%s\n%s %s\n' "${grid_file[$grid]}" "$out" "$height" "$width" > "$scratch/$(key_of "$c").answers"
done

# Runs one command (a case, and for gridfilter the index of its program) and
# prints its elapsed seconds, CPU seconds and peak resident KiB. It runs in
# a subshell of its own, so that `times` shows this command's children
# alone; the output file is removed beforehand by the caller, untimed.
measure() {
    local grid height width start end
    read -r grid height width <<< "$1"
    local gridfilter=${programs[${2:-0}]}
    if [[ $height == floor ]]; then
        start=$EPOCHREALTIME
        /usr/bin/time -f %M -o "$scratch/peak" cat "${grid_file[$grid]}" > "$out"
        end=$EPOCHREALTIME
    else
        start=$EPOCHREALTIME
        if ! /usr/bin/time -f %M -o "$scratch/peak" "$gridfilter" \
                < "$scratch/$(key_of "$1").answers" > "$scratch/stdout"; then
            echo "$gridfilter failed on $1:" >&2
            cat "$scratch/stdout" >&2
            exit 1
        fi
        end=$EPOCHREALTIME
    fi
    local cpu
    times > "$scratch/times"  # in this shell: in a pipeline it would see no children
    cpu=$(sed -n 2p "$scratch/times")
    awk -v a="$start" -v b="$end" -v cpu="$cpu" -v peak="$(tail -n 1 "$scratch/peak")" 'BEGIN {
        split(cpu, t, " ")
        total = 0
        for (i = 1; i <= 2; i++) { split(t[i], ms, /[ms]/); total += ms[1] * 60 + ms[2] }
        printf "%.4f %.3f %d\n", b - a, total, peak
    }'
}

# A run of a command whose output is checked: the same size as its input,
# and the program's closing line.
check_output() {
    local grid height
    read -r grid height _ <<< "$1"
    if [[ $(stat -c %s "$out") != $(stat -c %s "${grid_file[$grid]}") ]]; then
        echo "warning: the output of $1 differs in size from its input" >&2
    fi
    if [[ $height != floor ]] && ! grep -q 'Stop - Program terminated.' "$scratch/stdout"; then
        echo "warning: gridfilter did not stop normally on $1" >&2
    fi
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
median_of() { tr ' ' '\n' <<< "$1" | grep . | median; }

declare -A walls cpus peaks pairs
# With several programs, " #n" names program n (from 1) in the table.
tag_of() {
    if [[ ${#programs[@]} -gt 1 ]]; then echo " #$(($1 + 1))"; fi
}
for p in "${!programs[@]}"; do
    echo "gridfilter$(tag_of "$p"): ${programs[$p]}"
done
for grid in large column strip; do
    [[ $only == *",$grid,"* ]] || continue
    echo "$grid: ${grid_shape[$grid]}, $(stat -c %s "${grid_file[$grid]}") bytes"
done
echo "$rounds rounds after one warm-up, output removed before every command"
# The runs of a round: each case, and for gridfilter each program.
runs=()
for c in "${cases[@]}"; do
    if [[ $c == *floor ]]; then
        runs+=("$c|")
    else
        for p in "${!programs[@]}"; do runs+=("$c|$p"); done
    fi
done
key_of_run() { echo "$(key_of "${1%|*}")${1##*|}"; }
for round in $(seq 0 "$rounds"); do
    floor_wall=""
    for run in "${runs[@]}"; do
        c=${run%|*}
        rm -f "$out"
        read -r wall cpu peak < <(measure "$c" "${run##*|}")
        [[ $round -eq 0 ]] && check_output "$c"
        [[ $c == *floor ]] && floor_wall=$wall
        if [[ $round -gt 0 ]]; then
            k=$(key_of_run "$run")
            walls[$k]+="$wall "
            cpus[$k]+="$cpu "
            peaks[$k]+="$peak "
            pairs[$k]+="$(awk -v t="$wall" -v f="$floor_wall" 'BEGIN { printf "%.4f", t / f }') "
        fi
    done
done
rm -f "$out"

declare -A median_wall median_cpu median_peak
printf '\n%-34s %9s %7s %10s %8s %10s\n' "command" "median s" "ratio" "pair ratio" "cpu s" "peak KiB"
for run in "${runs[@]}"; do
    c=${run%|*}
    p=${run##*|}
    read -r grid height width <<< "$c"
    k=$(key_of_run "$run")
    median_wall[$k]=$(median_of "${walls[$k]}")
    median_cpu[$k]=$(median_of "${cpus[$k]}")
    median_peak[$k]=$(median_of "${peaks[$k]}")
    if [[ $height == floor ]]; then
        name="cat $grid > out"
        pair="-"
    else
        name="gridfilter$(tag_of "$p") $grid ${height}x${width}"
        pair="$(median_of "${pairs[$k]}" | awk '{ printf "%.2fx", $1 }')"
    fi
    ratio=$(awk -v m="${median_wall[$k]}" -v f="${median_wall[${grid}_floor]}" 'BEGIN { printf "%.2fx", m / f }')
    printf '%-34s %9.3f %7s %10s %8.3f %10.0f\n' "$name" "${median_wall[$k]}" "$ratio" "$pair" \
        "${median_cpu[$k]}" "${median_peak[$k]}"
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
target() {  # what measured limit
    printf '%-46s %20s %8s\n' "$1" "$2" "$3"
}
for p in "${!programs[@]}"; do
    printf '\n%-46s %20s %8s\n' "target$(tag_of "$p")" "measured" "limit"
    if [[ $only == *,large,* ]]; then
        for w in 1_1 3_3 5_5; do
            target "large ${w/_/x}: time over the floor" \
                "$(ratio "${median_wall[large_$w$p]}" "${median_wall[large_floor]}")" 1.1x
        done
        target "large 5x5: CPU over that of 1x1" \
            "$(ratio "${median_cpu[large_5_5$p]}" "${median_cpu[large_1_1$p]}")" 1.6x
        # The peak memory of gridfilter 5x5 on the short grid (median of 5 runs).
        short_peaks=""
        for _ in 1 2 3 4 5; do
            rm -f "$out"
            read -r _ _ peak < <(measure "short 5 5" "$p")
            short_peaks+="$peak "
        done
        rm -f "$out"
        target "peak KiB of 5x5, $short_rows rows / $rows rows" \
            "$(median_of "$short_peaks") / ${median_peak[large_5_5$p]}" "flat"
    fi
    if [[ $only == *,column,* ]]; then
        target "column 5x1: time over its floor" \
            "$(ratio "${median_wall[column_5_1$p]}" "${median_wall[column_floor]}")" 3x
    fi
    if [[ $only == *,strip,* ]]; then
        target "strip 5x5: time over its floor" \
            "$(ratio "${median_wall[strip_5_5$p]}" "${median_wall[strip_floor]}")" 2x
    fi
    if [[ $only == ,large,column,strip, ]]; then
        target "peak KiB, column 5x1 / strip 5x5 / large 5x5" \
            "${median_peak[column_5_1$p]} / ${median_peak[strip_5_5$p]} / ${median_peak[large_5_5$p]}" \
            "large"
    fi
done
rm -rf "$scratch"
