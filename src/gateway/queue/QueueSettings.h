#pragma once

#include <QString>

namespace gateway {

// Where the queue is and who this gateway is in it.
struct QueueSettings
{
    // A file path (SQLite) or postgresql://USER@HOST[:PORT]/DBNAME.
    QString location;
    // PostgreSQL's password, when one is needed and not in libpq's own file.
    QString passwordFile;
    // This gateway's name in a shared queue.
    QString node;
    // How long a claimed page stays this node's without a renewal.
    int leaseMs = 15000;
};

// The parts of a postgresql:// location.
struct PostgresTarget
{
    QString user;
    QString host;
    int port = 5432;
    QString database;
};

bool IsPostgresLocation(const QString &location);
// False, with the reason in `error`, for a location that is not of the form
// postgresql://USER@HOST[:PORT]/DBNAME (a password in it is refused).
bool ParsePostgresLocation(const QString &location, PostgresTarget &target, QString &error);

// The password: the first line of `path`, a file no one but its owner may
// read or write. 0, or -1 with the reason in `error`.
int ReadPasswordFile(const QString &path, QString &password, QString &error);

// The host name, the default node name.
QString DefaultNodeName();

} // namespace gateway
