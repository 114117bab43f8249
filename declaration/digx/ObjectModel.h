#pragma once
// The serialised object model of a form definition: the engine's whole model written under short codes
// ("c1" and below) and read back.
#include "declaration/digx/FormDefinition.h"

#include <QStringList>
#include <libxml/tree.h>

class QIODevice;
class TVYRXSDXML;

// Reads a form definition into the engine and into the unit's value and condition maps (emptied first):
// the versions, the schema location, the initial script and, when the definition carries one, the object
// model. fileName names the definition in errors (a file stream names itself). Raises AppError.
void LoadDigXFromStream(TVYRXSDXML& engine, QIODevice& Stream, const QString& fileName = {});

// Writes "c1" with the engine's model under AParentNode. False without a node or a document element, or
// when writing fails (reported as "Błąd serjalizacji modelu dla: ..." through the engine's messages).
bool SaveModelToXml(TVYRXSDXML& engine, xmlNodePtr AParentNode);
// Rebuilds the engine's model from the "ObjectModel" element of a parsed definition. False only without
// a node; raises AppError "Bląd przy odczycie modelu obiektów: %s" when the model cannot be read (the
// inner text names the definition's file when the document has one).
bool LoadModelFromXml(TVYRXSDXML& engine, const TDigXDocument& doc, const xmlNode* AParentNode);

// Turns a generation-0 definition into a generation-1 one that carries the model of schemaPath (its
// includes and imports found by file name in its folder, then in folders); the result is checked to load.
// The reader's messages go to messages when given. Raises AppError when the definition already has a
// later format or the schema gives no model.
QByteArray EmbedObjectModel(const TDigXDefinition& def, const QString& schemaPath, const QStringList& folders,
                            QStringList* messages = nullptr);
