#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

namespace calllink::modemsim {

// The command interpreter of a Hayes modem without a telephone line: it echoes
// (E), answers in words or numbers (V) or not at all (Q), keeps S-registers,
// accepts the usual set-up commands and "dials" by waiting as long as tone
// dialling would take. A dial string ending in ";" returns to command mode with
// OK; one without finds no carrier. Any byte from the computer while dialling
// aborts the dial with NO CARRIER.
class HayesModem : public QObject
{
    Q_OBJECT

public:
    explicit HayesModem(QObject *parent = nullptr);

    // Bytes from the computer.
    void receive(const QByteArray &bytes);

Q_SIGNALS:
    // Bytes to the computer.
    void transmit(const QByteArray &bytes);
    // A line for the log: each command line as received, results and dial steps.
    void logged(const QString &text);

private:
    enum Result { Ok = 0, NoCarrier = 3, Error = 4 };

    void reset();
    void runLine(const QByteArray &line, QByteArray &out);
    // Executes the commands after "AT"; false on the first one not understood.
    bool execute(const QByteArray &commands, QByteArray &out);
    bool startDial(const QByteArray &dialString);
    void finishDial();
    void addResult(Result result, QByteArray &out);

    bool m_echo = true;
    bool m_verbose = true;
    bool m_quiet = false;
    std::array<int, 256> m_registers{};
    QByteArray m_line;
    QTimer m_dialTimer;
    bool m_dialReturnsToCommandMode = false;
    QByteArray m_dialled;
};

} // namespace calllink::modemsim
