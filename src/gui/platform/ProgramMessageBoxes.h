#pragma once

#include "gui/platform/QtMessageBoxes.h"

#include <QFile>
#include <QStringList>

namespace calllink {

// The program's message boxes: the real ones, unless a test of the whole program
// answers them from its environment. This is a seam for tests only:
//
//   CALLLINK_TEST_BOX_ANSWERS  when set (even empty), no box is shown. Each box
//       takes the next answer of this comma list ("ok", "cancel", "yes", "no");
//       when the list is used up, or the word is none of these, the box's
//       default button answers.
//   CALLLINK_TEST_BOX_LOG  the file that receives one line per box, appended:
//       "box<TAB>title<TAB>text<TAB>answer" (carriage returns and line feeds
//       in the text written as "\r" and "\n"), and "beep" for each beep. Standard error when unset.
class ProgramMessageBoxes : public MessageBoxes
{
public:
    ProgramMessageBoxes();

    BoxAnswer Show(QObject *owner, const BoxRequest &request) override;
    void Beep() override;

private:
    void log(const QString &line);

    bool m_scripted = false;
    QStringList m_answers;
    QFile m_log;
    QtMessageBoxes m_screen;
};

} // namespace calllink
