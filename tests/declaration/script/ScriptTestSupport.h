#pragma once
// Runs form scripts through the engine as the generator does, and shows values as "Type:text".
#include "declaration/script/UVYRPasInterpreter.h"
#include "declaration/script/UVYRPasInterpreterFunctions.h"

#include <QStringList>

namespace scripttest {

inline QString show(const Variant& v)
{
    if (v.isEmpty()) return QStringLiteral("Empty");
    if (v.isNull()) return QStringLiteral("Null");
    if (v.isArray()) {
        QStringList items;
        for (const Variant& i : v.arrayData().items) items << show(i);
        return Variant::typeName(v.type()) + QLatin1Char(':') + items.join(QLatin1Char(','));
    }
    return Variant::typeName(v.type()) + QLatin1Char(':') + v.toString();
}

struct Outcome {
    QString value;        // show() of the result
    QStringList errors;   // the engine's error lines
};

// Puts lib into "LibUnit" and main into "MainUnit" (lines split at "\n") and runs the function.
inline Outcome run(TVYRPasInterpreter& engine, const QString& main, const QString& lib = QString(),
                   const QString& function = QStringLiteral("Main"))
{
    engine.SetPasLIB(lib.isEmpty() ? QStringList() : lib.split(QLatin1Char('\n')));
    engine.SetPas(main.split(QLatin1Char('\n')));
    engine.Errors.clear();
    const Variant v = engine.Run(function);
    return Outcome{show(v), engine.Errors};
}

inline Outcome run(const QString& main, const QString& lib = QString())
{
    TVYRPasInterpreter engine;
    RegisterTextFunctions(&engine);
    return run(engine, main, lib);
}

} // namespace scripttest
