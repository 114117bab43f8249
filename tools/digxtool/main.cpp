// digxtool: looks into form definitions.
//   digxtool dump FILE                  the versions, the schema location, the initial script, the value
//                                       and condition maps and a summary of the object model
//   digxtool embed IN.digx SCHEMA OUT.digx [FOLDER...]
//                                       a generation-0 definition turned into one that carries the
//                                       object model of SCHEMA (its includes and imports are found by
//                                       file name in SCHEMA's folder, then in the FOLDERs)
#include "declaration/digx/FormDefinition.h"
#include "declaration/digx/ObjectModel.h"
#include "declaration/xsd/UVYRXSDXML3.h"
#include "platform/Error.h"
#include "platform/ReplaceFile.h"

#include <QCoreApplication>
#include <QBuffer>
#include <QFile>
#include <QSet>
#include <QTextStream>
#include <cstdio>

namespace {

// Parses a form definition and either prints it or writes a new one with an object model inside.
// main picks dump or embed from the first argument and the argument count, and returns their
// result as the exit code. dump prints the parsed fields and, when the definition carries a model,
// passes the same bytes to printModel, which loads them into an engine and walks its node tree.
// Failures raised as AppError travel up to main, which prints them on standard error and returns
// 1.
QTextStream& out()
{
    // One shared stream keeps everything in a single buffer, in the order written; its destruction
    // at normal exit flushes what is left.
    static QTextStream stream(stdout);
    return stream;
}

void printLines(const QString& title, const QStringList& lines)
{
    out() << title << " (" << lines.size() << "):\n";
    for (const QString& line : lines) out() << "  " << line << "\n";
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(path, file.errorString()));
    return file.readAll();
}

struct ModelCounts {
    int elements = 0, packages = 0, attributes = 0, enumerations = 0, patterns = 0, uniques = 0;
};

// Walks the graph depth first and adds each node's figures to c. A node with an empty title counts
// as a package, any other as an element: an untitled node with two titled children gives 1 package
// and 2 elements. The seen set makes a node reachable from several parents count once and ends the
// recursion on a cycle.
void countNodes(const TXSDClass* node, QSet<const TXSDClass*>& seen, ModelCounts& c)
{
    if (!node || seen.contains(node)) return;
    seen.insert(node);
    (node->Title().isEmpty() ? c.packages : c.elements) += 1;
    c.attributes += node->AttributeCount();
    c.enumerations += node->EnumerationCount();
    if (node->FRestriction) c.patterns += static_cast<int>(node->FRestriction->FPattern.size());
    if (node->FUniqueList) c.uniques += static_cast<int>(node->FUniqueList->size());
    for (int i = 0; i < node->ChildCount(); ++i) countNodes(node->GetChild(i), seen, c);
}

// The element titles of the first level below the document element (through packages).
void topElements(const TXSDClass* node, QStringList& out, int depth = 0)
{
    // A titled child is listed and not entered; an untitled one is replaced by its own children.
    // There is no seen set here, so the depth limit is what stops a cycle of packages: children
    // are read at depths 0 to 7, and titles below that are left out. The parameter out hides the
    // stream function of that name.
    for (int i = 0; i < node->ChildCount() && depth < 8; ++i) {
        const TXSDClass* child = node->GetChild(i);
        if (!child->Title().isEmpty())
            out << child->FullTitle();
        else
            topElements(child, out, depth + 1);
    }
}

void printModel(const QByteArray& bytes, const QString& path)
{
    TVYRXSDXML engine;
    QBuffer buffer;
    // The data must be set before the buffer is opened, since QBuffer refuses setData on an open
    // device.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LoadDigXFromStream(engine, buffer, path);
    out() << "Model obiektów:\n";
    out() << "  Version: " << engine.Version << ", VersionDigx: " << engine.VersionDigx
          << ", ObjectNameVersion: " << engine.ObjectNameVersion() << "\n";
    out() << "  Plik schematu: " << engine.XSDFileName << "\n";
    out() << "  Przestrzeń docelowa: " << engine.FTargetSpaceName << "\n";
    out() << "  Deklaracje przestrzeni nazw (" << engine.FAtrybutySchemy.Count() << "):\n";
    for (int i = 0; i < engine.FAtrybutySchemy.Count(); ++i) out() << "    " << engine.FAtrybutySchemy.Line(i) << "\n";
    int ownUniques = 0;
    // The list can hold entries of other owners, so each comparison adds 1 only for this engine's
    // own. The total may differ from c.uniques, which sums the lists of nodes reached from the
    // root.
    for (int i = 0; i < XSDUniqueList().Count(); ++i) ownUniques += XSDUniqueList().Get(i)->Owner() == &engine;
    out() << "  Ograniczenia unikalności: " << ownUniques << "\n";
    const TXSDElement* root = engine.DocumentElement();
    // A model without a document element is not an error: the walk is skipped and dump still
    // returns 0.
    if (!root) {
        out() << "  Element główny: brak\n";
        return;
    }
    ModelCounts c;
    QSet<const TXSDClass*> seen;
    countNodes(root, seen, c);
    QStringList top;
    topElements(root, top);
    out() << "  Element główny: " << root->FullTitle() << "\n";
    out() << "  Elementy: " << c.elements << ", pakiety: " << c.packages << ", atrybuty: " << c.attributes
          << ", wartości wyliczeń: " << c.enumerations << ", wzorce: " << c.patterns
          << ", unikalności w węzłach: " << c.uniques << "\n";
    out() << "  Pierwszy poziom: " << top.join(QStringLiteral(", ")) << "\n";
}

int dump(const QString& path)
{
    const QByteArray bytes = readAll(path);
    const TDigXDefinition def = ReadDigXDefinition(bytes, path);
    out() << "Plik: " << path << "\n";
    out() << "Version: " << def.Version << "\n";
    out() << "VersionDigx: " << def.VersionDigx << "\n";
    out() << "SHTTPSciezka: " << def.HTTPXSDFileName << "\n";
    const QStringList script = def.InitialScript.split(QStringLiteral("\r\n"));
    out() << "Skrypt początkowy:\n";
    // Only an empty last piece is dropped, the one a closing CR LF leaves. "a", an empty line and
    // "b", each ended by CR LF, split into four pieces and print three lines; an empty script
    // prints none.
    for (qsizetype i = 0; i < script.size(); ++i)
        if (i + 1 < script.size() || !script[i].isEmpty()) out() << "  | " << script[i] << "\n";
    printLines(QStringLiteral("Wartości"), def.Values);
    printLines(QStringLiteral("Warunki"), def.Conditions);
    if (def.ObjectModel)
        printModel(bytes, path);
    else
        out() << "Model obiektów: brak (schemat czytany przy generowaniu)\n";
    return 0;
}

int embed(const QString& inPath, const QString& schemaPath, const QString& outPath, const QStringList& folders)
{
    const TDigXDefinition def = ReadDigXDefinition(readAll(inPath), inPath);
    QStringList messages;
    QByteArray bytes;
    // The messages gathered before a failure would be lost with the exception, so they are printed
    // on both paths. The error is thrown again with the input path in front, and the output path
    // is not touched.
    try {
        bytes = EmbedObjectModel(def, schemaPath, folders, &messages);
    } catch (const AppError& e) {
        for (const QString& m : messages) std::fprintf(stderr, "%s\n", m.toUtf8().constData());
        throw AppError(QStringLiteral("%1: %2").arg(inPath, e.message()));
    }
    for (const QString& m : messages) std::fprintf(stderr, "%s\n", m.toUtf8().constData());
    replaceFileContents(outPath, bytes);
    out() << "Zapisano " << outPath << " (" << bytes.size() << " bajtów)\n";
    return 0;
}

int usage()
{
    std::fputs("Użycie:\n"
               "  digxtool dump PLIK\n"
               "  digxtool embed WE.digx SCHEMAT WY.digx [FOLDER...]\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        // The size is tested before args[0] is read, so an empty command line falls through to
        // usage and code 2. For embed, whatever follows the third path becomes the folder list,
        // which may be empty.
        if (args.size() == 2 && args[0] == QLatin1String("dump")) return dump(args[1]);
        if (args.size() >= 4 && args[0] == QLatin1String("embed")) return embed(args[1], args[2], args[3], args.mid(4));
        return usage();
    } catch (const AppError& e) {
        // Pushes out the lines already buffered, so they come before the error text when both
        // streams share a terminal.
        out().flush();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
