#include "lib/download/CarriedSchemas.h"

#include "lib/download/StyleDownload.h"

namespace CarriedSchemas {

namespace {

const char* const kMf = "http://crd.gov.pl/xml/schematy/dziedzinowe/mf/";

struct Carried {
    const char* address;   // absolute, or under kMf when it starts without a scheme
    const char* name;
};

// The resources of resources/raw and the entries of the code-schema archive, by where the ministry
// published them. The archive's heads-of-offices list v3-1E stands in for a file whose address is not
// recorded: it answers only by name.
const Carried kCarried[] = {
    {"http://crd.gov.pl/wzor/2023/12/13/13064/schemat.xsd", "schemat.xsd"},
    {"2022/09/13/eD/DefinicjeTypy/StrukturyDanych_v12-0E.xsd", "StrukturyDanych_v12-0E.xsd"},
    {"2022/09/13/eD/ORDZU/ORD-ZU(3)_v10-0E.xsd", "ORD-ZU(3)_v10-0E.xsd"},
    {"2023/09/06/eD/KodyKrajow/KodyKrajow_v13-0E.xsd", "KodyKrajow_v13-0E.xsd"},
    {"2022/01/05/eD/KodyUrzedowSkarbowych/KodyUrzedowSkarbowych_v8-0E.xsd", "KodyUrzedowSkarbowych_v8-0E.xsd"},
    {"2017/02/06/eD/KodyNaczelnikowUrzedowSkarbowych/KodyNaczelnikowUrzedowSkarbowych_v4-0E.xsd",
     "KodyNaczelnikowUrzedowSkarbowych_v4-0E.xsd"},
    {"2011/06/21/eD/DefinicjeTypy/KodyUrzedowSkarbowych_v3-0E.xsd", "KodyUrzedowSkarbowych_v3-0E.xsd"},
    {"2016/01/25/eD/DefinicjeTypy/KodyUrzedowSkarbowych_v4-0E.xsd", "KodyUrzedowSkarbowych_v4-0E.xsd"},
    {"2018/08/24/eD/DefinicjeTypy/KodyUrzedowSkarbowych_v5-0E.xsd", "KodyUrzedowSkarbowych_v5-0E.xsd"},
};

QString addressOf(const Carried& c)
{
    const QString a = QString::fromLatin1(c.address);
    return a.contains(QLatin1String("://")) ? a : QString::fromLatin1(kMf) + a;
}

} // namespace

QString NameForAddress(const QString& address)
{
    const QString key = StyleDownload::CachePathOf(address);
    if (key.isEmpty()) return {};
    for (const Carried& c : kCarried)
        if (StyleDownload::CachePathOf(addressOf(c)).compare(key, Qt::CaseInsensitive) == 0) return QString::fromLatin1(c.name);
    return {};
}

QStringList Addresses()
{
    QStringList all;
    for (const Carried& c : kCarried) all << addressOf(c);
    return all;
}

} // namespace CarriedSchemas
