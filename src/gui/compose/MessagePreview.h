#pragma once

#include "core/compose/MessageDecoder.h"

#include <QLabel>
#include <functional>

class QLineEdit;

namespace calllink {

// The read-only line under a message code that shows what the pager will
// display for it, in a Japanese monospace font. Given a code box it follows the
// box: each change of its text decodes the code anew with the reading `reading`
// returns at that moment, so a catalogue or wording changed meanwhile counts.
// Without a box it shows the code handed to ShowCode.
class MessagePreview : public QLabel
{
    Q_OBJECT

public:
    MessagePreview(QLineEdit *code, std::function<MessageReading()> reading,
                   QWidget *parent = nullptr);

    // Decodes the box's current code again.
    void Refresh();
    void ShowCode(const QString &code);

private:
    QLineEdit *m_code;
    std::function<MessageReading()> m_reading;
};

} // namespace calllink
