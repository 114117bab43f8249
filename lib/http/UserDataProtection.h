#pragma once
// Protection of small secrets (a stored proxy password) for the current user: AES-256-GCM with a key
// of the user's own, kept in a file of mode 0600 in the user's configuration folder and made on first
// need. A protected value starts with a marker, so a value that does not carry it is known to be
// something else (for instance a password stored in plain form by an older program).
#include <QByteArray>
#include <optional>

namespace UserDataProtection {
QByteArray protect(const QByteArray& plain);
// nullopt when the data is not a protected value of this user (wrong marker, damaged, other key).
std::optional<QByteArray> unprotect(const QByteArray& data);
// The data carries the marker of a protected value (whether or not this user can unprotect it).
bool isProtected(const QByteArray& data);
// The key file's path ($XDG_CONFIG_HOME/VYRTAL/user.key).
QString keyFile();
}
