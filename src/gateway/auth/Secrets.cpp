#include "gateway/auth/Secrets.h"

#include <QList>
#include <QtGlobal>
#include <crypt.h>
#include <cstdlib>
#include <memory>

namespace gateway {

namespace {

// The method and its default cost; the salt comes from the kernel's random source.
constexpr const char *Method = "$y$";

// crypt_r's work area is large (tens of kilobytes): on the heap, wiped after use
// since it held the secret.
struct Workspace
{
    Workspace() : data(std::make_unique<crypt_data>()) {}
    ~Workspace() { explicit_bzero(data.get(), sizeof(crypt_data)); }
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;
    std::unique_ptr<crypt_data> data;
};

// Hashes secret with setting; empty when crypt refuses (its failure token starts with '*').
QByteArray cryptWith(const QByteArray &secret, const QByteArray &setting)
{
    if (secret.contains('\0'))
        return {};
    Workspace work;
    const char *out = crypt_r(secret.constData(), setting.constData(), work.data.get());
    if (!out || out[0] != '$')
        return {};
    return QByteArray(out);
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString hashSecret(const QByteArray &secret)
{
    if (secret.contains('\0')) {
        qWarning("calllink-gateway: a secret cannot hold a NUL byte");
        return {};
    }
    char *setting = crypt_gensalt_ra(Method, 0, nullptr, 0);
    if (!setting) {
        qWarning("calllink-gateway: the system cannot make a salt for %s", Method);
        return {};
    }
    const QByteArray hashed = cryptWith(secret, QByteArray(setting));
    std::free(setting);
    if (hashed.isEmpty()) {
        qWarning("calllink-gateway: the system cannot hash with %s", Method);
        return {};
    }
    return QString::fromLatin1(hashed);
}

bool isStoredSecret(const QString &stored)
{
    // "$method$[parameters$]salt$hash", with a method the system holds strong.
    const QByteArray setting = stored.toLatin1();
    const QList<QByteArray> parts = setting.split('$');
    if (QString::fromLatin1(setting) != stored || parts.size() < 4 ||
        !parts.constFirst().isEmpty() || parts.constLast().size() < 16)
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts.at(i).isEmpty())
            return false;
    return crypt_checksalt(setting.constData()) == CRYPT_SALT_OK;
}

bool verifySecret(const QByteArray &secret, const QString &stored)
{
    if (!isStoredSecret(stored)) {
        verifyNothing(secret);
        return false;
    }
    const QByteArray expected = stored.toLatin1();
    const QByteArray hashed = cryptWith(secret, expected);
    return !hashed.isEmpty() && sameBytes(hashed, expected);
}

void verifyNothing(const QByteArray &secret)
{
    static const QString dummy = hashSecret(QByteArrayLiteral("calllink-gateway"));
    if (!dummy.isEmpty())
        cryptWith(secret.isEmpty() ? QByteArrayLiteral("-") : secret, dummy.toLatin1());
}

} // namespace gateway
