#!/bin/sh
# make_table.sh N [DIR]: writes the table declaration case into DIR (default: the current folder):
#   tabela.xsd   a declaration with one table whose row (an int, a string and an amount with two
#                decimals) repeats up to N times
#   TABELA.DIGX  its form definition: the running number "Index + 1" (a script), fields P1 and P2
#   in.txt       a set of filled forms with one TABELA form (ID 1)
# Then compare, user plus system CPU:
#   declgen in.txt 1 out.xml --digx-dir . --schema-dir .
#   xmllint --noout --nonet --schema tabela.xsd out.xml
set -eu
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "Użycie: make_table.sh LICZBA_WIERSZY [KATALOG]" >&2
    exit 2
fi
rows=$1
case $rows in
    ''|*[!0-9]*|0*) echo "Liczba wierszy musi być liczbą dodatnią: $rows" >&2; exit 2 ;;
esac
dir=${2:-.}
mkdir -p "$dir"

cat > "$dir/tabela.xsd" <<XSD
<?xml version="1.0" encoding="UTF-8"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://example.test/wzor/tabela/"
            targetNamespace="http://example.test/wzor/tabela/" elementFormDefault="qualified">
  <xsd:element name="Deklaracja">
    <xsd:complexType>
      <xsd:sequence>
        <xsd:element name="Tabela">
          <xsd:complexType>
            <xsd:sequence>
              <xsd:element name="Wiersz" maxOccurs="$rows">
                <xsd:complexType>
                  <xsd:sequence>
                    <xsd:element name="Lp" type="xsd:int"/>
                    <xsd:element name="Nazwa" type="xsd:string"/>
                    <xsd:element name="Kwota">
                      <xsd:simpleType>
                        <xsd:restriction base="xsd:decimal">
                          <xsd:totalDigits value="16"/>
                          <xsd:fractionDigits value="2"/>
                        </xsd:restriction>
                      </xsd:simpleType>
                    </xsd:element>
                  </xsd:sequence>
                </xsd:complexType>
              </xsd:element>
            </xsd:sequence>
          </xsd:complexType>
        </xsd:element>
      </xsd:sequence>
    </xsd:complexType>
  </xsd:element>
</xsd:schema>
XSD

cat > "$dir/TABELA.DIGX" <<'DIGX'
<?xml version="1.0" encoding="UTF-8"?>
<Definicja>
  <Info>
    <Version>1</Version>
    <VersionDigx>0</VersionDigx>
  </Info>
  <Skrypty>
    <SHTTPSciezka>tabela.xsd</SHTTPSciezka>
  </Skrypty>
  <SkryptPoczatkowy>procedure Start; begin OrgValue(True); end;</SkryptPoczatkowy>
  <Wartosci>
    <tns:Deklaracja.xmlns:tns>"http://example.test/wzor/tabela/"</tns:Deklaracja.xmlns:tns>
    <Deklaracja.Tabela.Wiersz.tns:Lp>Index + 1</Deklaracja.Tabela.Wiersz.tns:Lp>
    <Deklaracja.Tabela.Wiersz.tns:Nazwa>P1</Deklaracja.Tabela.Wiersz.tns:Nazwa>
    <Deklaracja.Tabela.Wiersz.tns:Kwota>P2</Deklaracja.Tabela.Wiersz.tns:Kwota>
  </Wartosci>
  <Warunki/>
</Definicja>
DIGX

printf '%s\r\n' '[FORM_1]' 'symbol=TABELA' 'alias=TABELA' 'name=Tabela' 'ID=1' 'Type=TABELA' \
    'P1=Pozycja tabeli' 'P2=1234.56' > "$dir/in.txt"
