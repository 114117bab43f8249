/*
 * Builds a run's limits from the user's settings and matches server names against the allowed
 * entries. Read trims and lowercases those entries, while HostAllowed lowercases only the host, so
 * a list built elsewhere must already be in lower case.
 */
#include "lib/download/ViewLimits.h"

#include "platform/Registry.h"

namespace ViewLimits {

namespace {

qint64 positive(const Registry& reg, const QString& name, qint64 fallback, qint64 most)
{
    // A value out of range gives the default, not the nearest bound: 70000 for MaxDownloadMB is
    // over 65536 and yields 64. The upper bound also keeps Read's conversion to bytes within 64
    // bits.
    const std::optional<qint64> v = reg.readInteger(kRegistryKey, name);
    return v && *v > 0 && *v <= most ? *v : fallback;
}

} // namespace

Limits Read()
{
    const Registry reg(RegistryRoot::CurrentUser);
    Limits l;
    const QString hosts = reg.readString(kRegistryKey, kAllowedHostsValue).value_or(kDefaultAllowedHosts);
    for (const QString& entry : hosts.split(u';', Qt::SkipEmptyParts))
        if (!entry.trimmed().isEmpty()) l.allowedHosts << entry.trimmed().toLower();
    l.maxDownloadFiles = positive(reg, kMaxDownloadFilesValue, kDefaultMaxDownloadFiles, 100000);
    l.maxDownloadBytes = positive(reg, kMaxDownloadMBValue, kDefaultMaxDownloadMB, 64 * 1024) * 1024 * 1024;
    l.maxDownloadSec = positive(reg, kMaxDownloadSecValue, kDefaultMaxDownloadSec, 24 * 3600);
    l.transformDeadlineSec = positive(reg, kTransformDeadlineValue, kDefaultTransformDeadlineSec, 24 * 3600);
    l.transformMaxBytes = positive(reg, kTransformMaxMBValue, kDefaultTransformMaxMB, 64 * 1024) * 1024 * 1024;
    return l;
}

bool HostAllowed(const QString& host, const QStringList& allowedHosts)
{
    const QString h = host.toLower();
    if (h.isEmpty()) return false;
    for (const QString& entry : allowedHosts) {
        if (entry.startsWith(QLatin1String("*."))) {
            // The dot put before the domain keeps the match to whole labels: `*.mf.gov.pl` takes
            // mf.gov.pl and a.mf.gov.pl, but not xmf.gov.pl.
            const QString domain = entry.mid(2);
            if (!domain.isEmpty() && (h == domain || h.endsWith(u'.' + domain))) return true;
        } else if (h == entry) {
            return true;
        }
    }
    return false;
}

} // namespace ViewLimits
