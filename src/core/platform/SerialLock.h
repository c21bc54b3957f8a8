#pragma once

#include <QString>
#include <QtGlobal>

namespace calllink {

// The system's serial-port lock: a UUCP-style lock file LCK..<device> in the
// lock directory (/var/lock on Debian), which QSerialPort takes on every
// opening and classic serial programs (cu, minicom, uucico...) take too.
//
// QSerialPort takes the file itself but judges other programs' files with
// QLockFile's rules: a classic file (the pid alone, in ten columns) counts as
// stale even while its holder runs, and so does any file older than 30 s, and
// locks under other names are not looked at. So the port looks at every lock
// first with the rules below, and opens only a device whose locks are free.

// Who holds a device: by a lock file, an flock on the device or its
// exclusive mode (TIOCEXCL).
struct SerialLockHolder
{
    bool held = false; // somebody holds it (the pid may still be unknown)
    qint64 pid = 0;    // the holder's process, 0 where it cannot be told
    QString program;   // the holder's program name, where it can be told
    QString lockFile;  // the lock file looked at (or the device for a hold on it)
    QString owner;     // the user owning an odd lock file (not ours to judge)
    QString reason;    // why it counts as held where it is no plain live lock
};

// The lock file QSerialPort takes for `device`, a path as given to it: the
// first usable lock directory, "/LCK..", the path without "/dev/" and with
// every "/" made "_".
QString SerialLockFile(const QString &device);

// The live holder of a lock on the device (a path with links resolved), in
// any form serial programs write: the pid in ASCII as the Filesystem Hierarchy
// Standard has it, QLockFile's pid, program and host lines, or the pid as four
// binary bytes; under any of its names: LCK..<name> for the device's own name
// and every other name of it under /dev, LCK..<name> of `given` (a link by
// which it was named), LCK.<major>.<minor> and LCK.<fs>.<major>.<minor>, or a
// lock whose live holder has the device open. A lock whose process has gone, or
// whose pid now runs another program, is free; a live holder is honoured
// whatever the lock's age. A holder on another host cannot be looked at and
// counts as alive. With nobody alive, lockFile is still the device's own lock.
SerialLockHolder SerialLockHolderOf(const QString &device, const QString &given = QString());

// Removes the device's own lock file when it is provably stale: a regular
// file naming a process of this host that does not exist (ESRCH), in whatever
// form it names it, as QSerialPort would not for a binary pid.
void RemoveDeadSerialLock(const QString &device);
// The same for the lock file `path`.
void RemoveStaleSerialLockFile(const QString &path);

// The pid a lock file names, read as SerialLockHolderOf reads it; 0 when the
// file is missing, names none, or is no regular file.
qint64 SerialLockPid(const QString &path);

// Gives the lock file this process holds a new modification time, so that
// QLockFile-based programs keep honouring it during a long send.
void RefreshSerialLock(const QString &device);

// A place in the line of this program's senders waiting for a device: a file
// beside the device's lock, "LCK..<name>.wait-<time>-<pid>", holding the pid
// and the program's name as a lock file does, written whole before it appears
// under that name. Waiters take the device in the
// order they came, so none waits while later ones go first; a place whose
// process has gone (or whose pid now runs another program) does not count.
class SerialQueueTicket
{
public:
    explicit SerialQueueTicket(const QString &device);
    ~SerialQueueTicket();
    SerialQueueTicket(const SerialQueueTicket &) = delete;
    SerialQueueTicket &operator=(const SerialQueueTicket &) = delete;

    // How many live waiters came before this one.
    int Ahead() const;

private:
    QString m_directory;
    QString m_prefix;
    QString m_name;
};

} // namespace calllink
