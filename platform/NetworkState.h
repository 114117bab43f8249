#pragma once
// Whether the system is connected to the internet: a default route that is up on an interface other than
// loopback. Downloads are not tried without one, and a failed connection's advice depends on it.
#include <QByteArray>
#include <functional>

namespace network {

using TInternetCheck = std::function<bool()>;
// Replaces the check (nullptr: the kernel's routing tables) and returns the one it replaced.
TInternetCheck SetInternetCheck(TInternetCheck check);
bool InternetConnected();
// True when one of the routing tables (the texts of /proc/net/route and /proc/net/ipv6_route) holds a
// default route that is up on an interface other than loopback.
bool HasDefaultRoute(const QByteArray& ipv4Table, const QByteArray& ipv6Table);

} // namespace network
