#include "gui/platform/ProgramMessageBoxes.h"

#include <QtGlobal>

namespace calllink {

namespace {

const char AnswersVariable[] = "CALLLINK_TEST_BOX_ANSWERS";
const char LogVariable[] = "CALLLINK_TEST_BOX_LOG";

QString answerWord(BoxAnswer answer)
{
    switch (answer) {
    case BoxAnswer::Ok:
        return QStringLiteral("ok");
    case BoxAnswer::Cancel:
        return QStringLiteral("cancel");
    case BoxAnswer::Yes:
        return QStringLiteral("yes");
    case BoxAnswer::No:
        return QStringLiteral("no");
    }
    return QString();
}

BoxAnswer scriptedAnswer(const QString &word, const BoxRequest &request)
{
    for (BoxAnswer answer : {BoxAnswer::Ok, BoxAnswer::Cancel, BoxAnswer::Yes, BoxAnswer::No}) {
        if (word.trimmed().compare(answerWord(answer), Qt::CaseInsensitive) == 0)
            return answer;
    }
    return request.defaultButton;
}

} // namespace

ProgramMessageBoxes::ProgramMessageBoxes() : m_scripted(qEnvironmentVariableIsSet(AnswersVariable))
{
    if (!m_scripted)
        return;
    m_answers = qEnvironmentVariable(AnswersVariable).split(u',', Qt::SkipEmptyParts);
    const QString logPath = qEnvironmentVariable(LogVariable);
    if (!logPath.isEmpty()) {
        m_log.setFileName(logPath);
        if (m_log.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    m_log.open(stderr, QIODevice::WriteOnly);
}

BoxAnswer ProgramMessageBoxes::Show(QObject *owner, const BoxRequest &request)
{
    if (!m_scripted)
        return m_screen.Show(owner, request);
    const BoxAnswer answer = m_answers.isEmpty() ? request.defaultButton
                                                 : scriptedAnswer(m_answers.takeFirst(), request);
    QString text = request.text;
    text.replace(QStringLiteral("\r"), QStringLiteral("\\r"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\\n"));
    log(QStringLiteral("box\t") + request.title + u'\t' + text + u'\t' + answerWord(answer));
    return answer;
}

void ProgramMessageBoxes::Beep()
{
    if (!m_scripted) {
        m_screen.Beep();
        return;
    }
    log(QStringLiteral("beep"));
}

void ProgramMessageBoxes::log(const QString &line)
{
    m_log.write((line + u'\n').toUtf8());
    m_log.flush();
}

} // namespace calllink
