#pragma once
// Raw-data resources of a module, looked up by file-like names: the first "." of the name becomes "_"
// ("xsdFiles.hta" is the resource "XSDFILES_HTA") and letter case does not matter. None of these
// functions raises.
#include "platform/Resources.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

// A module's raw-data resources: the prefix they are compiled in under (the program's own: ":/raw/").
struct TResModule {
    QString Root = Resources::kProgramRoot;
};

namespace UResourceMan {
// The resource name of a file name: its first "." replaced by "_".
QString ResName(const QString& Name);
// Names of all raw-data resources of the module (the program's own when none is given), one a line.
QString ResList(const TResModule* Instance = nullptr);
bool ResExists(const QString& Name, const TResModule* Instance = nullptr);
// Appends the whole resource to Stream; true when it exists and is not empty.
bool ResLoad(const QString& Name, QIODevice& Stream, const TResModule* Instance = nullptr);
// The resource of a file name with every "." made "_" (the generator's definitions and schemas:
// "schemat.xsd" is "schemat_xsd"); nothing when there is none or it is empty.
std::optional<QByteArray> ResFileBytes(const QString& FileName, const TResModule* Instance = nullptr);
}
