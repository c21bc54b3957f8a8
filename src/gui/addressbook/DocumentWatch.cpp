#include "gui/addressbook/DocumentWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace calllink {

namespace {

// The file's content, and whether it could be read at all.
QByteArray content(const QString &path, bool &exists)
{
    QFile file(path);
    exists = file.open(QIODevice::ReadOnly);
    return exists ? file.readAll() : QByteArray();
}

} // namespace

DocumentWatch::DocumentWatch(QObject *parent)
    : QObject(parent), m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &DocumentWatch::check);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &DocumentWatch::check);
}

void DocumentWatch::Watch(const QString &path)
{
    if (path != m_path) {
        for (const QStringList &watched : {m_watcher->files(), m_watcher->directories()}) {
            if (!watched.isEmpty())
                m_watcher->removePaths(watched);
        }
        m_path = path;
        const QString folder = QFileInfo(path).absolutePath();
        if (QFileInfo::exists(folder))
            m_watcher->addPath(folder);
    }
    Seen();
}

void DocumentWatch::Seen()
{
    m_seen = content(m_path, m_seenExists);
    // A rename put a new file in place of the one watched: watch that one.
    if (m_seenExists && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
}

bool DocumentWatch::Changed() const
{
    if (m_path.isEmpty())
        return false;
    bool exists = false;
    const QByteArray now = content(m_path, exists);
    return exists != m_seenExists || now != m_seen;
}

void DocumentWatch::check()
{
    if (m_seenExists && !m_watcher->files().contains(m_path) && QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
    if (Changed())
        Q_EMIT changed();
}

} // namespace calllink
