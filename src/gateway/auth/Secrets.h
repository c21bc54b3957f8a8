#pragma once

#include <QByteArray>
#include <QString>

// Client secrets (SNPP passwords, HTTP bearer tokens) are stored only as a
// salted slow hash: crypt(3) yescrypt, "$y$<params>$<salt>$<hash>", the form
// /etc/shadow uses. The secret itself is never stored nor logged.

namespace gateway {

// Hashes a secret with a fresh random salt. Returns the value to store, or an
// empty string (the failure reported) when the secret holds a NUL byte or the
// system's crypt library cannot hash.
QString hashSecret(const QByteArray &secret);

// Whether secret matches a value hashSecret printed. Compares in constant time;
// a stored value that is not such a hash never matches.
bool verifySecret(const QByteArray &secret, const QString &stored);

// Spends the time of one verification without matching anything, so that a
// login naming an unknown user takes as long as one with a wrong secret.
void verifyNothing(const QByteArray &secret);

// Whether a configured value has the form of a stored secret (for the
// configuration check: a secret written in clear is refused).
bool isStoredSecret(const QString &stored);

} // namespace gateway
