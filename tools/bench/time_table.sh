#!/bin/sh
# time_table.sh DECLGEN DIR [RUNS]: in DIR (made by make_table.sh) runs, RUNS times each (default 5) and
# alternating, "DECLGEN in.txt 1 out.xml --digx-dir . --schema-dir ." and
# "xmllint --noout --nonet --schema tabela.xsd out.xml", and prints the median user plus system CPU
# seconds of each and their ratio, then the median peak resident set size (KiB) of each and their ratio.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "Użycie: time_table.sh DECLGEN KATALOG [POWTÓRZENIA]" >&2
    exit 2
fi
declgen=$(realpath "$1")
cd "$2"
runs=${3:-5}
gen=$(mktemp)
lint=$(mktemp)
trap 'rm -f "$gen" "$lint"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f '%U %S %M' -a -o "$gen" "$declgen" in.txt 1 out.xml --digx-dir . --schema-dir .
    /usr/bin/time -f '%U %S %M' -a -o "$lint" xmllint --noout --nonet --schema tabela.xsd out.xml 2>/dev/null
    i=$((i + 1))
done
# median FILE COLUMNS: the median over the lines of FILE of the sum of the given awk columns.
median() { awk "{ print $2 }" "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
g=$(median "$gen" '$1 + $2')
l=$(median "$lint" '$1 + $2')
echo "declgen CPU s: $g   xmllint CPU s: $l   ratio: $(ratio "$g" "$l")"
gm=$(median "$gen" '$3')
lm=$(median "$lint" '$3')
echo "declgen peak RSS KiB: $gm   xmllint peak RSS KiB: $lm   ratio: $(ratio "$gm" "$lm")"
