# Shared by the *_ratio.sh scripts (sourced): the median of a file of times, one a line, and the line
# that compares two commands' medians, followed by the machine's load.
# timed FILE COMMAND...: runs the command and appends its wall-clock seconds to FILE (nanosecond clock:
# /usr/bin/time's hundredths are too coarse for commands of a few tens of milliseconds).
timed() {
    out=$1
    shift
    t0=$(date +%s%N)
    "$@"
    t1=$(date +%s%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }' >> "$out"
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# report NAME1 TIMES1 NAME2 TIMES2 RUNS
report() {
    a=$(median "$2")
    b=$(median "$4")
    echo "$1 s: $a   $3 s: $b   ratio: $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')   (median of $5)"
    echo "load: $(uptime)"
}
