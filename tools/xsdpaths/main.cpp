// xsdpaths SCHEMA [DIR...]: reads a declaration schema (its includes and imports found by file name in the
// schema's own folder and the given folders, never on the network) and prints every element and attribute
// path of the model as the generation walk forms them, with the type and occurrence bounds.
#include "declaration/xsd/UVYRXSDXML3.h"
#include "declaration/schema/XsdFolderResolver.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>
#include <cstdio>

namespace {

// Turns one occurrence bound into text. A v of -1 is replaced by absent before the comparison, so
// bound(-1, unbounded, 1) gives "1" as long as unbounded is not 1.
QString bound(int v, int unbounded, int absent)
{
    if (v == -1)
        v = absent;
    return v == unbounded ? QStringLiteral("unbounded") : QString::number(v);
}

// Takes the first non-empty name of OldFType, FXSDType and FType, then adds the base type in
// brackets where that tells the reader more.
QString typeOf(const TXSDClass* n)
{
    QString schemaType = !n->OldFType.isEmpty() ? n->OldFType : !n->FXSDType.isEmpty() ? n->FXSDType : n->FType;
    QString base = n->FBaseType == txsd1type ? QString() : GetXSDTypeName(n->FBaseType);
    // Only a node with children and no base name is marked complex; one that has both falls
    // through and is printed like a simple type.
    if (n->ChildCount() > 0 && base.isEmpty())
        return schemaType.isEmpty() ? QStringLiteral("(complex)") : schemaType + QStringLiteral(" (complex)");
    if (schemaType.isEmpty())
        return base.isEmpty() ? QStringLiteral("anyType") : base;
    // The colon makes the match cover a whole local name: with base "string", "xs:string" stays as
    // it is, while "t:mystring" becomes "t:mystring (string)".
    if (base.isEmpty() || schemaType.endsWith(QLatin1Char(':') + base))
        return schemaType;
    return schemaType + QStringLiteral(" (") + base + QLatin1Char(')');
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args[0] == QLatin1String("-h") || args[0] == QLatin1String("--help")) {
        err << "Użycie: xsdpaths SCHEMAT [KATALOG...]\n"
               "Wypisuje ścieżki elementów i atrybutów deklaracji (jak przy generowaniu), ich typ i krotność.\n";
        // Usage exits with 2 when the schema is missing, but with 0 when help was asked for.
        return args.isEmpty() ? 2 : 0;
    }
    QStringList folders{QFileInfo(args[0]).absolutePath()};
    folders += args.mid(1);
    try {
        TVYRXSDXML engine;
        engine.OnGetXSDStream = XSDFolderResolver(folders);
        engine.OnMessageBox = [](QObject*, const QString&, const QString&, TMessageBoxType, TMessageBoxButtons) {
            return mbr_OK;   // the error that follows says it
        };
        engine.XSDFileName = args[0];
        engine.SetActive(true);
        engine.ValidateXSD(false, cuoOwns);
        const int unbounded = engine.UnboundedValue;
        // A non-null a marks an attribute line, which returns early; otherwise the line describes
        // n.
        engine.DocumentElement()->CollectPaths(QString(), QString(), [&](const QString& path, TXSDClass* n, TXSDAttribute* a) {
            if (a) {
                // Here FBaseType is the text and FType goes through GetXSDTypeName, the reverse of
                // typeOf.
                QString type = a->FBaseType.isEmpty() ? GetXSDTypeName(a->FType) : a->FBaseType;
                out << path << '\t' << type << '\t' << (a->FUse ? "[1..1]" : "[0..1]") << " attribute";
                if (!a->FFixed.isEmpty() && !a->FFixed.isNull())
                    out << " fixed=\"" << a->FFixed.toString() << '"';
                out << '\n';
                return;
            }
            // Bounds of 0 and -1 print as [0..1].
            out << path << '\t' << typeOf(n) << '\t' << '[' << bound(n->FMinOccurs, unbounded, 1) << ".."
                << bound(n->FMaxOccurs, unbounded, 1) << ']';
            if (n->Parent() && n->Parent()->FIsChoicePackage)
                out << " choice";
            out << '\n';
        });
    } catch (const AppError& e) {
        // Flushed first so that paths already collected come out ahead of the error message.
        out.flush();
        err << e.message() << '\n';
        return 1;
    }
    return 0;
}
