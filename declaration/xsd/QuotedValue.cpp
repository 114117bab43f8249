/*
 * Shortens a long value for quoting by cutting just before the character that exceeds the limit.
 */
#include "declaration/xsd/QuotedValue.h"

QString QuotedValue(const QString& value)
{
    if (value.size() <= kQuotedValueCharacters) return value;
    qsizetype characters = 0, cut = -1;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i].isLowSurrogate() && i > 0 && value[i - 1].isHighSurrogate()) continue;
        if (characters++ == kQuotedValueCharacters) cut = i;
    }
    // The size test counts UTF-16 units, so 150 surrogate pairs (300 units) still come back whole.
    if (cut < 0) return value;
    return value.left(cut) + QStringLiteral("… (długość w znakach: %1)").arg(characters);
}
