#pragma once

#include "core/compose/MessageEncoder.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TextMessage;
}

namespace calllink {

class AppContext;
class FormHost;
class MessagePreview;

// The whole page written as text for the selected destination: each change of
// the text is encoded with every composer, fixed and user message of its pager
// type; the dialog shows the code, the digits left and what the pager will
// display, or names what keeps the text from being sent. OK puts the code into
// the host's code box in place of what was there; Cancel leaves it.
class TextMessageDialog : public QDialog
{
    Q_OBJECT

public:
    // `destination` (1-based) is the destination whose user messages count.
    TextMessageDialog(AppContext &context, FormHost &host, int destination,
                      QWidget *parent = nullptr);
    ~TextMessageDialog() override;

private:
    void encode();
    void showReason(const QString &reason);
    void finish();

    AppContext &m_context;
    FormHost &m_host;
    const MessageTextEncoder m_encoder;
    std::unique_ptr<Ui::TextMessage> m_ui;
    MessagePreview *m_preview;
    int m_openingHeight = 0;
};

} // namespace calllink
