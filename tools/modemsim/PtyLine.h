#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace calllink::modemsim {

// The modem's end of a pseudo-terminal. The computer opens slavePath() as its
// serial port. We keep a descriptor of the slave open ourselves, so the line
// stays up while the computer closes and reopens the port.
class PtyLine : public QObject
{
    Q_OBJECT

public:
    explicit PtyLine(QObject *parent = nullptr);
    ~PtyLine() override;

    // Creates the pseudo-terminal; false with errorString() set on failure.
    bool open();
    QString slavePath() const { return m_path; }
    QString errorString() const { return m_error; }

    // Queues bytes for the computer; never blocks.
    void send(const QByteArray &bytes);

Q_SIGNALS:
    void received(const QByteArray &bytes);

private:
    void readMaster();
    void writeMaster();

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_error;
    QByteArray m_pending;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace calllink::modemsim
