/*
 * Replaces references in one left-to-right pass: at each '&' the text up to the next ';' is tried
 * as a number, then as a name, and whatever neither recognises is copied unchanged.
 */
#include "platform/CharacterReferences.h"

namespace {

QString named(const QString& name, bool htmlLetters)
{
    if (name == QLatin1String("amp")) return QStringLiteral("&");
    if (name == QLatin1String("lt")) return QStringLiteral("<");
    if (name == QLatin1String("gt")) return QStringLiteral(">");
    if (name == QLatin1String("quot")) return QStringLiteral("\"");
    if (name == QLatin1String("apos")) return QStringLiteral("'");
    if (!htmlLetters) return {};
    if (name == QLatin1String("nbsp")) return QString(QChar(0xA0));
    if (name == QLatin1String("oacute")) return QString(QChar(0xF3));
    if (name == QLatin1String("Oacute")) return QString(QChar(0xD3));
    return {};
}

QString numeric(const QString& name, bool upperCaseHexMark)
{
    if (!name.startsWith(u'#')) return {};
    bool ok = false;
    const bool hex = name.startsWith(QLatin1String("#x")) || (upperCaseHexMark && name.startsWith(QLatin1String("#X")));
    const char32_t code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
    // Zero, values above U+10FFFF and digits that do not parse give an empty result, which the
    // caller takes as not recognised, so "&#0;" stays as written.
    if (!ok || code == 0 || code > 0x10FFFF) return {};
    return QString::fromUcs4(&code, 1);
}

} // namespace

QString DecodeCharacterReferences(const QString& text, const CharacterReferenceRule& rule)
{
    if (!text.contains(u'&')) return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        const qsizetype semi = c == u'&' ? text.indexOf(u';', i + 1) : -1;
        if (semi > i + 1 && (rule.longestReference == 0 || semi - i <= rule.longestReference)) {
            const QString name = text.mid(i + 1, semi - i - 1);
            QString replacement = numeric(name, rule.upperCaseHexMark);
            if (replacement.isEmpty()) replacement = named(name, rule.htmlLetters);
            if (!replacement.isEmpty()) {
                out += replacement;
                // Decoded text is not scanned again, so "&amp;lt;" ends as "&lt;" and not as "<".
                i = semi + 1;
                continue;
            }
        }
        // After a failed try just this one character is copied, so in "&x &amp;" the second
        // reference is still found.
        out += c;
        ++i;
    }
    return out;
}
