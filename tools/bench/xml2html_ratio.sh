#!/bin/sh
# xml2html_ratio.sh XML2HTML [PAIRS]: shows the PCC-3 example declaration as HTML with
# "XML2HTML in.xml out.html --buffer-dir CACHE --readonly-dir RO" (the stylesheets laid out in a cache as
# the program leaves them after the first download) and with "xsltproc --nonet" on the same stylesheet (a
# catalog maps the ministry's addresses into the fixture folder), checks that both give the same HTML, then
# runs the two as PAIRS pairs (default and least 21; which one goes first alternates) and prints the median
# CPU seconds of each (user plus system, with the processes each starts), the median of the pairs' ratios
# (xml2html over xsltproc) and the machine's load.
set -eu
. "$(dirname "$0")/ratio_lib.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Użycie: xml2html_ratio.sh XML2HTML [PARY]" >&2
    exit 2
fi
xml2html=$(realpath "$1")
runs=${2:-21}
if [ "$runs" -lt 21 ]; then
    echo "Co najmniej 21 par." >&2
    exit 2
fi
root=$(cd "$(dirname "$0")/../.." && pwd)
fixtures=$root/tests/fixtures/schemas/pcc3-2023-13064
dir=$(mktemp -d)   # no spaces in it: the two command lines below are split on them
trap 'rm -rf "$dir"' EXIT
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/xdgcache"
cache=$dir/cache
ro=$dir/ro
mkdir -p "$cache/crd.gov.pl/xml/schematy/dziedzinowe/mf/2023/10/18/eD/DefinicjeSzablony" \
         "$cache/crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU" "$ro"
cp "$fixtures/styl.xsl" "$cache/PCC-3(6)_v1-0E.xsl"
cp "$fixtures/Posredni_wspolne_v15-0E.xsl" "$cache/crd.gov.pl/xml/schematy/dziedzinowe/mf/2023/10/18/eD/DefinicjeSzablony/"
cp "$fixtures/ORD-ZU(3)_v14-0E.xsl" "$cache/crd.gov.pl/xml/schematy/dziedzinowe/mf/2022/09/13/eD/ORDZU/"
cp "$fixtures/WspolneSzablonyWizualizacji_v15-0E.xsl" "$ro/"
cp "$root/tests/fixtures/generator/pcc3-przyklad.xml" "$dir/in.xml"
ours="$xml2html $dir/in.xml $dir/ours.html --buffer-dir $cache --readonly-dir $ro"
theirs="env XML_CATALOG_FILES=$fixtures/catalog.xml xsltproc --nonet -o $dir/theirs.html $fixtures/styl.xsl $dir/in.xml"
$ours
$theirs
if ! cmp -s "$dir/ours.html" "$dir/theirs.html"; then
    echo "xml2html i xsltproc dały różny HTML" >&2
    exit 1
fi
i=0
while [ "$i" -lt "$runs" ]; do
    if [ $((i % 2)) -eq 0 ]; then
        cpu_timed "$dir/ours.times" $ours
        cpu_timed "$dir/theirs.times" $theirs
    else
        cpu_timed "$dir/theirs.times" $theirs
        cpu_timed "$dir/ours.times" $ours
    fi
    i=$((i + 1))
done
report_pairs xml2html "$dir/ours.times" xsltproc "$dir/theirs.times"
