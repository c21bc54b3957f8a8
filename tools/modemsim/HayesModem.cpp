#include "HayesModem.h"

#include <algorithm>

namespace calllink::modemsim {

namespace {

constexpr qsizetype MaxLine = 255;

// Reads a decimal number at `i`; a missing number counts as 0, as on a modem.
int readNumber(const QByteArray &text, qsizetype &i, bool *present = nullptr)
{
    int value = 0;
    const qsizetype start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = std::min(value * 10 + (text[i] - '0'), 99999);
        ++i;
    }
    if (present)
        *present = i > start;
    return value;
}

QString printable(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

void addInfo(QByteArray &out, const QByteArray &text, bool verbose)
{
    out += verbose ? "\r\n" + text + "\r\n" : text + "\r\n";
}

} // namespace

HayesModem::HayesModem(QObject *parent) : QObject(parent)
{
    m_dialTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early; a dial never ends before its tones.
    m_dialTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dialTimer, &QTimer::timeout, this, &HayesModem::finishDial);
    reset();
}

void HayesModem::reset()
{
    m_echo = true;
    m_verbose = true;
    m_quiet = false;
    m_registers.fill(0);
    m_registers[2] = 43;  // escape character
    m_registers[3] = 13;  // end of a command line
    m_registers[4] = 10;  // line feed
    m_registers[5] = 8;   // backspace
    m_registers[6] = 2;   // seconds to wait for dial tone
    m_registers[7] = 50;  // seconds to wait for carrier
    m_registers[8] = 2;   // seconds of a "," pause
    m_registers[10] = 14; // tenths of a second before hanging up on lost carrier
    m_registers[11] = 95; // milliseconds of one touch tone and of the gap after it
    m_registers[12] = 50; // escape guard time in 1/50 s
}

void HayesModem::receive(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        if (m_dialTimer.isActive()) {
            m_dialTimer.stop();
            Q_EMIT logged(QStringLiteral("dial of %1 aborted by a byte from the computer")
                              .arg(printable(m_dialled)));
            addResult(NoCarrier, out);
            continue;
        }
        if (m_echo)
            out += c;
        if (c == char(m_registers[3])) {
            runLine(m_line, out);
            m_line.clear();
        } else if (c == char(m_registers[5])) {
            m_line.chop(1);
        } else if (c != char(m_registers[4]) && m_line.size() <= MaxLine) {
            m_line += c;
        }
    }
    if (!out.isEmpty())
        Q_EMIT transmit(out);
}

void HayesModem::runLine(const QByteArray &line, QByteArray &out)
{
    const QByteArray text = line.trimmed();
    if (text.isEmpty())
        return;
    if (text.left(2).toUpper() != "AT") {
        Q_EMIT logged(QStringLiteral("< %1 (no AT, ignored)").arg(printable(line)));
        return;
    }
    Q_EMIT logged(QStringLiteral("< %1").arg(printable(line)));
    if (text.size() > MaxLine || !execute(text.mid(2).toUpper(), out)) {
        addResult(Error, out);
        return;
    }
    if (!m_dialTimer.isActive())
        addResult(Ok, out);
}

bool HayesModem::execute(const QByteArray &commands, QByteArray &out)
{
    qsizetype i = 0;
    while (i < commands.size()) {
        const char command = commands[i++];
        switch (command) {
        case ' ':
            break;
        case 'E':
        case 'V':
        case 'Q':
        case 'H': {
            const int value = readNumber(commands, i);
            if (value > 1)
                return false;
            if (command == 'E')
                m_echo = value == 1;
            else if (command == 'V')
                m_verbose = value == 1;
            else if (command == 'Q')
                m_quiet = value == 1;
            break;
        }
        case 'Z':
            if (readNumber(commands, i) > 1)
                return false;
            reset();
            break;
        case 'X':
            if (readNumber(commands, i) > 4)
                return false;
            break;
        case 'M':
        case 'L':
            if (readNumber(commands, i) > 3)
                return false;
            break;
        case '&': {
            if (i >= commands.size())
                return false;
            const char which = commands[i++];
            const int value = readNumber(commands, i);
            if (which == 'F' && value == 0)
                reset();
            else if (which != 'C' && which != 'D' && which != 'K' && which != 'W')
                return false;
            break;
        }
        case 'S': {
            bool present = false;
            const int reg = readNumber(commands, i, &present);
            if (!present || reg > 255 || i >= commands.size())
                return false;
            if (commands[i] == '=') {
                ++i;
                const int value = readNumber(commands, i);
                if (value > 255)
                    return false;
                m_registers[reg] = value;
            } else if (commands[i] == '?') {
                ++i;
                addInfo(out, QByteArray::number(m_registers[reg]).rightJustified(3, '0'),
                        m_verbose);
            } else {
                return false;
            }
            break;
        }
        case '+': {
            // Extended commands run to ";" or the end of the line; of them only
            // the fax/data class is known.
            qsizetype end = commands.indexOf(';', i);
            if (end < 0)
                end = commands.size();
            const QByteArray extended = commands.mid(i, end - i);
            i = end + 1;
            if (extended == "FCLASS?") {
                addInfo(out, "0", m_verbose);
            } else if (extended == "FCLASS=?") {
                addInfo(out, "0,1,8", m_verbose);
            } else if (extended.startsWith("FCLASS=")) {
                const QByteArray value = extended.mid(7);
                if (value != "0" && value != "1" && value != "1.0" && value != "8")
                    return false;
            } else {
                return false;
            }
            break;
        }
        case 'D':
            return startDial(commands.mid(i));
        default:
            return false;
        }
    }
    return true;
}

bool HayesModem::startDial(const QByteArray &dialString)
{
    int tones = 0;
    int pauses = 0;
    for (qsizetype k = 0; k < dialString.size(); ++k) {
        const char c = dialString[k];
        if ((c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D'))
            ++tones;
        else if (c == ',')
            ++pauses;
        else if ((c == ';' && k != dialString.size() - 1) ||
                 !QByteArrayView("TPW@!; -()").contains(c))
            return false; // ';' only ends the string
    }
    m_dialReturnsToCommandMode = dialString.endsWith(';');
    m_dialled = dialString;
    const int ms = tones * 2 * m_registers[11] + pauses * 1000 * m_registers[8];
    Q_EMIT logged(QStringLiteral("dialling %1 (%2 ms)").arg(printable(dialString)).arg(ms));
    m_dialTimer.start(ms);
    return true;
}

void HayesModem::finishDial()
{
    Q_EMIT logged(QStringLiteral("dialled %1").arg(printable(m_dialled)));
    QByteArray out;
    // Without ";" the modem would wait for a carrier, and there is no line.
    addResult(m_dialReturnsToCommandMode ? Ok : NoCarrier, out);
    if (!out.isEmpty())
        Q_EMIT transmit(out);
}

void HayesModem::addResult(Result result, QByteArray &out)
{
    const char *word = result == Ok ? "OK" : result == NoCarrier ? "NO CARRIER" : "ERROR";
    Q_EMIT logged(QStringLiteral("> %1%2").arg(QLatin1String(word),
                                               m_quiet ? QStringLiteral(" (quiet)") : QString()));
    if (m_quiet)
        return;
    if (m_verbose)
        out += QByteArray("\r\n") + word + "\r\n";
    else
        out += QByteArray::number(int(result)) + '\r';
}

} // namespace calllink::modemsim
