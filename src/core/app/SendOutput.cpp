#include "core/app/SendOutput.h"

#include "core/transmit/SendLog.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace calllink::sendout {

namespace {

void writeTo(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

void outputFailed(int error)
{
    Complain(QStringLiteral("cannot write to standard output: ") +
             QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

void Say(const QString &text)
{
    writeTo(stderr, text);
}

void Complain(const QString &text)
{
    Say(QStringLiteral("calllink-send: ") + text);
}

void Print(const QString &text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

bool FinishOutput()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    outputFailed(errno != 0 ? errno : EIO);
    return false;
}

int PrintLog()
{
    std::vector<std::unique_ptr<QFile>> files;
    QString error;
    if (OpenSendLogFiles(&files, &error) != 0) {
        Complain(error);
        return 1;
    }
    char buffer[65536];
    for (const std::unique_ptr<QFile> &log : files) {
        for (;;) {
            const qint64 got = log->read(buffer, sizeof buffer);
            if (got < 0) {
                Complain(log->fileName() + QStringLiteral(": ") + log->errorString());
                return 1;
            }
            if (got == 0)
                break;
            errno = 0;
            if (std::fwrite(buffer, 1, size_t(got), stdout) != size_t(got)) {
                outputFailed(errno != 0 ? errno : EIO);
                return 1;
            }
        }
    }
    return FinishOutput() ? 0 : 1;
}

} // namespace calllink::sendout
