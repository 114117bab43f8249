// Takes arbitrary bytes as an input file of filled forms: decodes its text, reads its INI view and loads
// the set of forms from it. Every outcome must be a set of forms or a Polish error: no crash, no hang,
// no leak, no undefined behaviour.
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Error.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList lines;
    try {
        lines = DecodeInputText(bytes, QStringLiteral("dane.txt"));
    } catch (const AppError&) {
        return 0;
    }
    for (const TInputIniSection& section : ParseInputIni(lines)) (void)section.Value(QStringLiteral("ID"));
    try {
        TZestawFormularzy set;
        set.LoadFromStrings(lines);
        for (int i = 0; i < set.Count(); ++i) (void)set.Items(i)->UserShortCaption();
    } catch (const AppError&) {
    }
    return 0;
}
