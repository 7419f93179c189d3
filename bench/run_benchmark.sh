#!/usr/bin/env bash
# Times gridfilter on a large grid against a plain copy of the same file.
#
#   bench/run_benchmark.sh [--quick] [--rounds N] [--dir DIR] [--program PATH]
#
# Generates (once, then reuses) a grid of 10,000 x 10,000 cells with about
# 2 % void cells, about 400 MB, and a narrow grid of 100 rows of the same
# width, in DIR (default: build/bench in the repository, which git ignores).
# Then runs, N rounds (default 11, after one warm-up round), each of them
#   cat in.grd > out.grd                          the floor
#   printf 'in.grd\nout.grd\nH W\n' | gridfilter  for windows 1x1, 3x3, 5x5
# with a floor run right before each gridfilter run. It prints for each
# command the median time, its ratio to the median floor, the median of
# the ratios of each run to the floor run just before it (steadier when the
# machine's speed drifts), the median CPU time (user + system), and every
# round's time; then the peak resident memory of gridfilter 5x5 on the
# narrow and the large grid.
# --quick uses a grid of 2,000 x 2,000 (and 100 x 2,000) instead.
# --program times that gridfilter binary (another build, for comparison)
# instead of building the release build of the sources as they stand.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rows=10000
columns=10000
narrow_rows=100
rounds=11
dir="$repo/build/bench"
program=""

while [[ $# -gt 0 ]]; do
    case "$1" in
        --quick) rows=2000; columns=2000; shift ;;
        --rounds) rounds="$2"; shift 2 ;;
        --dir) dir="$2"; shift 2 ;;
        --program) program="$2"; shift 2 ;;
        -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

if [[ ! -x /usr/bin/time ]]; then
    echo "needs /usr/bin/time for the memory figures (Debian package: time)" >&2
    exit 1
fi

if [[ -n $program ]]; then
    gridfilter=$(realpath "$program")
else
    # The program as the sources stand now, in the release build.
    gridfilter="$repo/build/bin/gridfilter"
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

large="$dir/grid-${rows}x${columns}.grd"
narrow="$dir/grid-${narrow_rows}x${columns}.grd"
out="$dir/out.grd"
for spec in "$large:$rows" "$narrow:$narrow_rows"; do
    file="${spec%%:*}"
    if [[ ! -s "$file" ]]; then
        echo "generating $file"
        "$make_grid" "$file.part" "${spec##*:}" "$columns" 2 1
        mv "$file.part" "$file"
    fi
done

now() { date +%s.%N; }

# Runs one command of the benchmark, prints its elapsed seconds and the CPU
# seconds of its processes (it runs in a subshell of its own: the children's
# times that `times` shows are those of this command alone).
run_case() {
    local start end
    case "$1" in
        floor)
            start=$(now)
            cat "$large" > "$out"
            end=$(now) ;;
        *)
            local size="$1"
            start=$(now)
            if ! printf '%s\n%s\n%s %s\n' "$large" "$out" "$size" "$size" | "$gridfilter" > "$dir/stdout.txt"; then
                echo "gridfilter ${size}x${size} failed:" >&2
                cat "$dir/stdout.txt" >&2
                exit 1
            fi
            end=$(now) ;;
    esac
    local cpu
    times > "$dir/times.txt"  # in this shell: in a pipeline it would see no children
    cpu=$(sed -n 2p "$dir/times.txt")
    awk -v a="$start" -v b="$end" -v cpu="$cpu" 'BEGIN {
        split(cpu, t, " ")
        total = 0
        for (i = 1; i <= 2; i++) { split(t[i], ms, /[ms]/); total += ms[1] * 60 + ms[2] }
        printf "%.4f %.3f\n", b - a, total
    }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

cases=(floor 1 3 5)
declare -A times cpus pairs
echo "grid: $rows rows x $columns columns, $(stat -c %s "$large") bytes; $rounds rounds after one warm-up"
for round in $(seq 0 "$rounds"); do
    for c in "${cases[@]:1}"; do
        read -r f fcpu < <(run_case floor)
        read -r t tcpu < <(run_case "$c")
        if [[ $round -gt 0 ]]; then
            times[floor]+="$f "
            cpus[floor]+="$fcpu "
            times[$c]+="$t "
            cpus[$c]+="$tcpu "
            pairs[$c]+="$(awk -v t="$t" -v f="$f" 'BEGIN { printf "%.4f", t / f }') "
        fi
    done
    if [[ $round -eq 0 ]] && ! cmp -s <(stat -c %s "$large") <(stat -c %s "$out"); then
        echo "warning: the output size differs from the input size" >&2
    fi
done

median_of() { tr ' ' '\n' <<< "$1" | grep . | median; }

floor=$(median_of "${times[floor]}")
printf '%-24s %9s %7s %10s %8s   %s\n' "command" "median s" "ratio" "pair ratio" "cpu s" "all rounds (s)"
for c in "${cases[@]}"; do
    m=$(median_of "${times[$c]}")
    cpu=$(median_of "${cpus[$c]}")
    if [[ $c == floor ]]; then
        name="cat in.grd > out.grd"
        pair="-"
    else
        name="gridfilter ${c}x${c}"
        pair="$(median_of "${pairs[$c]}" | awk '{ printf "%.2fx", $1 }')"
    fi
    ratio=$(awk -v m="$m" -v f="$floor" 'BEGIN { printf "%.2f", m / f }')
    printf '%-24s %9.3f %7s %10s %8.2f   %s\n' "$name" "$m" "${ratio}x" "$pair" "$cpu" "${times[$c]}"
done

peak() {
    printf '%s\n%s\n5 5\n' "$1" "$out" | /usr/bin/time -f %M -o "$dir/peak.txt" "$gridfilter" > /dev/null
    cat "$dir/peak.txt"
}
echo "peak resident memory of gridfilter 5x5: $(peak "$narrow") KiB on $narrow_rows rows, $(peak "$large") KiB on $rows rows"
rm -f "$out" "$dir/stdout.txt" "$dir/peak.txt" "$dir/times.txt"
