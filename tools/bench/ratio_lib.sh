# Shared by the *_ratio.sh scripts (sourced): the median of a file of times, one a line, and the line
# that compares two commands' medians, followed by the machine's load; and CPU times of commands run in
# pairs, compared by the median of the pairs' ratios.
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

# cpu_timed FILE COMMAND...: runs the command and appends the CPU seconds it used (user plus system, the
# processes it started and waited for included) to FILE. The command's own exit status is kept.
cpu_timed() {
    out=$1
    shift
    python3 -c '
import resource, subprocess, sys
def used():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime
# The process may carry the times of children its shell collected before it was run: only the difference counts.
before = used()
status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "a") as f:
    f.write("%.4f\n" % (used() - before))
sys.exit(status)' "$out" "$@"
}

# report_pairs NAME1 TIMES1 NAME2 TIMES2: the median CPU seconds of each and the median of the pairs'
# ratios (line N of TIMES1 against line N of TIMES2), followed by the machine's load.
report_pairs() {
    ratios=$(mktemp)
    paste "$2" "$4" | awk '{ printf "%.4f\n", ($2 > 0 ? $1 / $2 : 0) }' > "$ratios"
    pairs=$(wc -l < "$ratios")
    echo "$1 CPU s: $(median "$2")   $3 CPU s: $(median "$4")   median ratio of $pairs pairs: $(median "$ratios" | awk '{ printf "%.2f", $1 }')"
    rm -f "$ratios"
    echo "load: $(uptime)"
}
