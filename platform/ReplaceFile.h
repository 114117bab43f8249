#pragma once
// The program's one way of writing a whole file: under a temporary name, renamed into place, through
// symbolic links onto their final target, refusing what is not a regular file (see ReplaceFileCore.h).
#include <QByteArray>
#include <QString>

// What a symbolic link at the name itself means: the way to the file to write (the user's files), or an
// entry of a private folder that the new file replaces (the download cache: nothing leaves it).
enum class LinkAtName { WriteThrough, Replace };

// Writes Data as the whole new contents of Name. Raises AppError with the Polish reason; Name and
// whatever it leads to are unchanged then.
void replaceFileContents(const QString& name, const QByteArray& data, LinkAtName link = LinkAtName::WriteThrough);

// The same without raising: false and the reason in Error.
bool replaceFileContents(const QString& name, const QByteArray& data, QString* error,
                         LinkAtName link = LinkAtName::WriteThrough);
