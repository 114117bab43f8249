#pragma once
// Limits of the declaration view, whose stylesheets are downloaded code and whose documents name where
// that code comes from: which servers files may be fetched from, how many files and bytes one run may
// fetch and in how much time, and how long and how much memory one transformation may take. Read afresh
// from the current user's key `Software\VYRTAL\Podglad` (a missing or unreadable value keeps its default).
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ViewLimits {

inline const QString kRegistryKey = QStringLiteral("Software\\VYRTAL\\Podglad");
inline const QString kAllowedHostsValue = QStringLiteral("AllowedHosts");
inline const QString kMaxDownloadFilesValue = QStringLiteral("MaxDownloadFiles");
inline const QString kMaxDownloadMBValue = QStringLiteral("MaxDownloadMB");
inline const QString kMaxDownloadSecValue = QStringLiteral("MaxDownloadSec");
inline const QString kTransformDeadlineValue = QStringLiteral("TransformDeadlineSec");
inline const QString kTransformMaxMBValue = QStringLiteral("TransformMaxMB");

// The ministry publishes forms, receipts and JPK schemas on these.
inline const QString kDefaultAllowedHosts = QStringLiteral("crd.gov.pl;*.mf.gov.pl");
inline constexpr qint64 kDefaultMaxDownloadFiles = 100;
inline constexpr qint64 kDefaultMaxDownloadMB = 64;
inline constexpr qint64 kDefaultMaxDownloadSec = 300;
inline constexpr qint64 kDefaultTransformDeadlineSec = 120;
inline constexpr qint64 kDefaultTransformMaxMB = 1024;

struct Limits {
    QStringList allowedHosts;   // "host" or "*.domain" (the domain itself and every host under it)
    qint64 maxDownloadFiles = kDefaultMaxDownloadFiles;
    qint64 maxDownloadBytes = kDefaultMaxDownloadMB * 1024 * 1024;
    qint64 maxDownloadSec = kDefaultMaxDownloadSec;   // all the fetches of one run together
    qint64 transformDeadlineSec = kDefaultTransformDeadlineSec;
    qint64 transformMaxBytes = kDefaultTransformMaxMB * 1024 * 1024;
};

Limits Read();

// Whether the host (any letter case) is one of the entries.
bool HostAllowed(const QString& host, const QStringList& allowedHosts);

} // namespace ViewLimits
