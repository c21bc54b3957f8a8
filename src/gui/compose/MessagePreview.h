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
// Without a box it shows the code handed to ShowCode. A text wider than the
// line is drawn cut, ending with "…"; its text (and what it reads out) stays whole.
class MessagePreview : public QLabel
{
    Q_OBJECT

public:
    MessagePreview(QLineEdit *code, std::function<MessageReading()> reading,
                   QWidget *parent = nullptr);

    // Decodes the box's current code again.
    void Refresh();
    void ShowCode(const QString &code);
    // What the line draws: its text, cut to the line's width with "…".
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_code;
    std::function<MessageReading()> m_reading;
};

} // namespace calllink
