#!/bin/sh
# xadessign_ratio.sh XADESSIGN [RUNS]: signs a 1 MB declaration RUNS times (default 9), alternating,
# with "XADESSIGN in.xml ours.xml --p12 jan.p12 --password-env VAR" and with
# "xmlsec1 --sign --privkey-pem key.pem,cert.pem" on a template made from our own output (both values
# emptied), and prints the median wall-clock seconds of each, their ratio and the machine's load.
# The key and a self-signed certificate are made here with openssl, in a temporary folder (xmlsec1 says on
# standard error that it cannot verify that certificate; it signs all the same, and the script hides it).
set -eu
. "$(dirname "$0")/ratio_lib.sh"
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Użycie: xadessign_ratio.sh XADESSIGN [POWTÓRZENIA]" >&2
    exit 2
fi
xadessign=$(realpath "$1")
runs=${2:-9}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
export XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 \
    -subj "/CN=Jan Testowy" -addext "keyUsage=critical,digitalSignature,nonRepudiation" 2>/dev/null
openssl pkcs12 -export -inkey key.pem -in cert.pem -name Jan -passout pass: -out jan.p12
# The declaration: about 1 MB of positions under one root.
awk 'BEGIN {
    printf "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Deklaracja xmlns=\"http://crd.gov.pl/wzor/x\">"
    n = 0
    for (i = 0; n < 1048576 - 40; ++i) {
        s = sprintf("<Pozycja Lp=\"%d\"><Kwota>%d.00</Kwota><Opis>Zażółć gęślą jaźń</Opis></Pozycja>", i, i * 7 % 100000)
        printf "%s", s
        n += length(s)
    }
    printf "</Deklaracja>"
}' > in.xml
export BENCH_EMPTY=""
"$xadessign" in.xml ours.xml --p12 jan.p12 --password-env BENCH_EMPTY
sed -e 's|<ds:DigestValue>[^<]*</ds:DigestValue>|<ds:DigestValue></ds:DigestValue>|g' \
    -e 's|<ds:SignatureValue>[^<]*</ds:SignatureValue>|<ds:SignatureValue></ds:SignatureValue>|g' ours.xml > tmpl.xml
ours=$dir/ours.times
theirs=$dir/theirs.times
i=0
while [ "$i" -lt "$runs" ]; do
    timed "$ours" "$xadessign" in.xml ours.xml --p12 jan.p12 --password-env BENCH_EMPTY
    timed "$theirs" xmlsec1 --sign --privkey-pem key.pem,cert.pem --output out.xml tmpl.xml 2>/dev/null
    i=$((i + 1))
done
report xadessign "$ours" "xmlsec1 --sign" "$theirs" "$runs"
