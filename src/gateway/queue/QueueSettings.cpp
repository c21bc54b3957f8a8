#include "gateway/queue/QueueSettings.h"

#include <QFile>
#include <QHostInfo>
#include <QUrl>

#include <sys/stat.h>

namespace gateway {

bool IsPostgresLocation(const QString &location)
{
    return location.startsWith(QStringLiteral("postgresql://"));
}

bool ParsePostgresLocation(const QString &location, PostgresTarget &target, QString &error)
{
    const QString form = QStringLiteral("postgresql://USER@HOST[:PORT]/DBNAME");
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"postgresql") {
        error = QStringLiteral("not of the form %1").arg(form);
        return false;
    }
    if (!url.password().isEmpty()) {
        error = QStringLiteral("a password does not belong in the queue's address; put it in "
                               "QueuePasswordFile= or ~/.pgpass");
        return false;
    }
    const QString database = url.path().mid(1);
    if (url.userName().isEmpty() || url.host().isEmpty() || database.isEmpty() ||
        database.contains(u'/') || url.hasQuery() || url.hasFragment()) {
        error = QStringLiteral("not of the form %1").arg(form);
        return false;
    }
    target.user = url.userName();
    target.host = url.host();
    target.port = url.port(5432);
    target.database = database;
    return true;
}

int ReadPasswordFile(const QString &path, QString &password, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("QueuePasswordFile=%1: %2").arg(path, file.errorString());
        return -1;
    }
    struct stat info = {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = QStringLiteral("QueuePasswordFile=%1 is not a plain file").arg(path);
        return -1;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        error = QStringLiteral("QueuePasswordFile=%1 may be read or changed by others (mode %2); "
                               "make it the service's alone (chmod 600)")
                    .arg(path)
                    .arg(info.st_mode & 07777, 4, 8, QChar(u'0'));
        return -1;
    }
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        error = QStringLiteral("QueuePasswordFile=%1 holds no password").arg(path);
        return -1;
    }
    password = QString::fromUtf8(line);
    line.fill('\0');
    return 0;
}

QString DefaultNodeName()
{
    return QHostInfo::localHostName();
}

} // namespace gateway
