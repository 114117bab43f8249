/*
 * Tells whether the computer seems to be online. An installed check decides alone; without one,
 * the kernel's IPv4 and IPv6 routing tables are searched for a default route that is up. No packet
 * is sent for that, so a route does not prove that a host can be reached.
 */
#include "platform/NetworkState.h"

#include <QFile>
#include <QList>
#include <mutex>
#include <utility>

namespace network {

namespace {

std::mutex gMutex;
TInternetCheck gInternetCheck;

constexpr unsigned kRouteUp = 0x1;   // RTF_UP

QByteArray readProcFile(const char* path)
{
    QFile f(QString::fromLatin1(path));
    // Files of /proc report no size: read what there is, bounded.
    return f.open(QIODevice::ReadOnly) ? f.read(1 << 20) : QByteArray();
}

QList<QByteArray> fieldsOf(const QByteArray& line) { return line.simplified().split(' '); }

// An empty field is not taken for zero.
bool isZeroHex(const QByteArray& field) { return !field.isEmpty() && field.count('0') == field.size(); }

bool isUp(const QByteArray& hexFlags)
{
    bool ok = false;
    const unsigned flags = hexFlags.toUInt(&ok, 16);
    return ok && (flags & kRouteUp);
}

// "Iface Destination Gateway Flags RefCnt Use Metric Mask ...", after a heading line.
bool ipv4Default(const QByteArray& table)
{
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = fieldsOf(lines[i]);
        if (f.size() < 8 || f[0] == "lo") continue;
        // A zero destination with a zero mask matches every address, which is what makes a route
        // the default one.
        if (isZeroHex(f[1]) && isZeroHex(f[7]) && isUp(f[3])) return true;
    }
    return false;
}

// "destination prefix source prefix next-hop metric refcnt use flags iface", no heading.
bool ipv6Default(const QByteArray& table)
{
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> f = fieldsOf(line);
        // Skips the empty piece after the last newline, and the loopback interface.
        if (f.size() < 10 || f[9] == "lo") continue;
        if (isZeroHex(f[0]) && isZeroHex(f[1]) && isUp(f[8])) return true;
    }
    return false;
}

} // namespace

bool HasDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table)
{
    return ipv4Default(ipv4Table) || ipv6Default(ipv6Table);
}

TInternetCheck SetInternetCheck(TInternetCheck check)
{
    std::lock_guard lock(gMutex);
    // Returns the previous check so that a caller can put it back; an empty one restores the
    // routing tables.
    return std::exchange(gInternetCheck, std::move(check));
}

bool InternetConnected()
{
    TInternetCheck check;
    {
        std::lock_guard lock(gMutex);
        // Copied under the lock but called outside it, so a check may itself call SetInternetCheck
        // without deadlock.
        check = gInternetCheck;
    }
    if (check) return check();
    return HasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

} // namespace network
