#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

namespace calllink {

// Tells the main window when its document changes on disk: another copy of the
// program or an editor wrote it. The file and its folder are both watched, since
// every write replaces the file by rename and a watch on the old file then ends.
// What counts is the content: a change is a difference from the bytes last seen.
class DocumentWatch : public QObject
{
    Q_OBJECT
public:
    explicit DocumentWatch(QObject *parent = nullptr);

    // Watches the file at `path` from now on; its present content counts as seen.
    void Watch(const QString &path);
    const QString &Path() const { return m_path; }
    // The present content counts as seen (after the window has read it again).
    void Seen();
    // Whether the file now holds other bytes than those last seen.
    bool Changed() const;

Q_SIGNALS:
    // The file holds other bytes than those last seen.
    void changed();

private:
    void check();

    QFileSystemWatcher *m_watcher;
    QString m_path;
    QByteArray m_seen;
    bool m_seenExists = false;
};

} // namespace calllink
