# Shared by the *_ratio.sh scripts (sourced): the median of a file of times, one a line, and the line
# that compares two commands' medians, followed by the machine's load.
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# report NAME1 TIMES1 NAME2 TIMES2 RUNS
report() {
    a=$(median "$2")
    b=$(median "$4")
    echo "$1 s: $a   $3 s: $b   ratio: $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')   (median of $5)"
    echo "load: $(uptime)"
}
