// The formatter of libxml2's and libxslt's printf-style messages, and the way those messages reach an
// error scope's sink.
#include <gtest/gtest.h>

#include <QStringList>
#include <atomic>
#include <cmath>
#include <libxml/xmlerror.h>
#include <libxslt/xsltutils.h>

#include "lib/download/TransformGuard.h"
#include "lib/download/XmlEntityLoader.h"
#include "lib/download/XmlMessageFormat.h"

namespace {

// FormatXmlMessage takes a va_list, so the table rows need this variadic wrapper to pass their
// arguments inline. The list starts after f, the last named parameter, and must be ended in this
// same function once the text is built.
QByteArray format(const char* f, ...)
{
    va_list args;
    va_start(args, f);
    QByteArray text = FormatXmlMessage(f, args);
    va_end(args);
    return text;
}

// Sink given to XmlErrorScope together with its context. The cast holds only while that context is
// a QStringList, which must outlive the scope. Each message becomes its own entry, so a test can
// check both number and order.
void collect(void* context, const QString& message) { static_cast<QStringList*>(context)->append(message); }

} // namespace

TEST(XmlMessageFormatTest, FormatsTheLibrariesConversionsAndRefusesEveryOther)
{
    // Compared as a whole text, so "%s i %f" with a good first argument also shows that no
    // half-formatted part is returned.
    const char* unsupported = kUnsupportedFormat;
    int place = 0;
    const struct {
        const char* name;
        QByteArray got;
        QByteArray expected;
    } cases[] = {
        {"plain text", format("Brak danych\n"), "Brak danych\n"},
        {"percent", format("100%% gotowe"), "100% gotowe"},
        {"ints", format("linia %d, kolumna %i", 12, -7), "linia 12, kolumna -7"},
        {"unsigned", format("%u", 4000000000u), "4000000000"},
        {"hex: eight upper-case digits", format("kod %x", 0xbeefu), "kod 0000BEEF"},
        {"hex of a negative int", format("%x", -1), "FFFFFFFF"},
        {"hex of zero", format("%x", 0u), "00000000"},
        {"text in UTF-8", format("element %s: %s", "Kwota", "zła wartość"), "element Kwota: zła wartość"},
        {"null text", format("[%s]", static_cast<const char*>(nullptr)), "[]"},
        {"double", format("%g|%g|%g", 1.5, 1e6, 0.0001), "1.5|1e+06|0.0001"},
        {"infinity", format("%g", INFINITY), "inf"},
        {"all in one", format("%s:%d: %x %u %g%%", "plik.xsl", 3, 255u, 7u, 2.25), "plik.xsl:3: 000000FF 7 2.25%"},
        {"a pointer", format("blok %p", static_cast<void*>(&place)), unsupported},
        {"a character", format("znak %c", 'a'), unsupported},
        {"a long", format("%ld", 5L), unsupported},
        {"a width", format("%5d", 5), unsupported},
        {"a flag", format("%-s", "x"), unsupported},
        {"a precision", format("%.2g", 1.0), unsupported},
        {"upper-case hex", format("%X", 1u), unsupported},
        {"after a good conversion", format("%s i %f", "tekst", 1.0), unsupported},
        {"a lone percent at the end", format("50%"), unsupported},
        {"empty", format(""), ""},
    };
    for (const auto& c : cases) {
        // The rows share one EXPECT line, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.expected);
    }
}

TEST(XmlMessageFormatTest, ALongMessageIsCutAtACharacterBoundary)
{
    const QByteArray letters = QByteArray("ż").repeated(kMaxXmlMessageBytes);   // two bytes each
    // The single leading byte puts the two-byte letters at odd offsets, so a cut at the even limit
    // would split one. With a limit of 8 the result would be 1 + 3 * 2 = 7 bytes.
    const QByteArray cut = format("a%s", letters.constData());   // one byte, then the letters
    EXPECT_EQ(cut.size(), kMaxXmlMessageBytes - 1);
    EXPECT_EQ(cut, "a" + QByteArray("ż").repeated((kMaxXmlMessageBytes - 2) / 2));
}

TEST(XmlMessageFormatTest, LibraryMessagesReachTheScopesSinkFormatted)
{
    InstallXmlEntityLoader();
    QStringList got;
    {
        XmlErrorScope scope(&collect, &got);
        // Both calls go through the libraries' replaceable handler pointers, so no faulty document
        // is needed to produce a message.
        xsltGenericError(xsltGenericErrorContext, "kod %x w %s\n", 0x1f2u, "arkusz.xsl");
        xmlGenericError(xmlGenericErrorContext, "blok %p\n", static_cast<void*>(&got));
        // Once a guard has stopped this thread's operation, what the libraries say about it is dropped.
        const std::atomic<bool> stop{true};
        // The flag is already true, so check() fails at once and neither the size nor the time
        // limit has to be reached. The flag is declared before the guard, which holds its address
        // and is destroyed first.
        TransformGuard guard(1024 * 1024, 60000, &stop);
        EXPECT_FALSE(guard.check());
        xsltGenericError(xsltGenericErrorContext, "Operation limit exceeded\n");
    }
    xsltGenericError(xsltGenericErrorContext, "poza zakresem\n");   // no scope: dropped
    // Exactly two entries: a refused format still reports its fixed text, while the messages after
    // the stop and outside the scope leave no entry.
    EXPECT_EQ(got, (QStringList{QStringLiteral("kod 000001F2 w arkusz.xsl\n"), QString::fromLatin1(kUnsupportedFormat)}));
}
