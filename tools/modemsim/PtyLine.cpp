#include "PtyLine.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace calllink::modemsim {

PtyLine::PtyLine(QObject *parent) : QObject(parent)
{
}

PtyLine::~PtyLine()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

bool PtyLine::open()
{
    termios raw{};
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B1200);
    if (::openpty(&m_master, &m_slave, nullptr, &raw, nullptr) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_path = QFile::decodeName(::ptsname(m_master));

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &PtyLine::writeMaster);
    return true;
}

void PtyLine::send(const QByteArray &bytes)
{
    m_pending += bytes;
    writeMaster();
}

void PtyLine::readMaster()
{
    char buffer[1024];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        Q_EMIT received(QByteArray(buffer, n));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // With our own slave descriptor open the line never hangs up; should it,
    // stop listening rather than wake up for nothing.
    m_readNotifier->setEnabled(false);
}

void PtyLine::writeMaster()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_master, m_pending.constData(), size_t(m_pending.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Full while nobody reads; go on when there is room.
            m_writeNotifier->setEnabled(errno == EAGAIN);
            if (errno != EAGAIN)
                m_pending.clear();
            return;
        }
        m_pending.remove(0, n);
    }
    m_writeNotifier->setEnabled(false);
}

} // namespace calllink::modemsim
