#!/bin/sh
# time_table.sh DECLGEN DIR [RUNS]: in DIR (made by make_table.sh) runs, RUNS times each (default 5) and
# alternating, "DECLGEN in.txt 1 out.xml --digx-dir . --schema-dir ." and
# "xmllint --noout --nonet --schema tabela.xsd out.xml", and prints the median user plus system CPU
# seconds of each and their ratio.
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
    /usr/bin/time -f '%U %S' -a -o "$gen" "$declgen" in.txt 1 out.xml --digx-dir . --schema-dir .
    /usr/bin/time -f '%U %S' -a -o "$lint" xmllint --noout --nonet --schema tabela.xsd out.xml 2>/dev/null
    i=$((i + 1))
done
median() { awk '{ print $1 + $2 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
g=$(median "$gen")
l=$(median "$lint")
echo "declgen CPU s: $g   xmllint CPU s: $l   ratio: $(awk -v g="$g" -v l="$l" 'BEGIN { printf "%.2f", (l > 0 ? g / l : 0) }')"
