/*
 * Adapts filereplace::replaceFile to Qt types; the raising overload runs the reporting one and
 * turns its false into an AppError.
 */
#include "platform/ReplaceFile.h"

#include "platform/Error.h"
#include "platform/ReplaceFileCore.h"

#include <QFile>

bool replaceFileContents(const QString& name, const QByteArray& data, QString* error, LinkAtName link)
{
    filereplace::Options options;
    options.followLinks = link == LinkAtName::WriteThrough;
    // encodeName gives the bytes the system calls expect; the explicit size lets Data hold zero
    // bytes.
    const filereplace::Result r = filereplace::replaceFile(QFile::encodeName(name).toStdString(), data.constData(),
                                                           static_cast<std::size_t>(data.size()), options);
    if (!r.ok && error) *error = QString::fromStdString(r.error);
    return r.ok;
}

void replaceFileContents(const QString& name, const QByteArray& data, LinkAtName link)
{
    QString error;
    if (!replaceFileContents(name, data, &error, link)) throw AppError(error);
}
