#pragma once

#include "core/shell/DestinationKey.h"

#include <QDialog>
#include <memory>

namespace Ui {
class MessagePicker;
class SetMessageText;
} // namespace Ui

namespace calllink {

class AppContext;
class FormHost;
class MessagePreview;

// The fixed-message picker ConstMessage1 and the user-message picker
// UserMessage1: the numbered messages of the current pager type as "NN|text";
// a double-click appends the entry's code (prefix and number) to a copy of the
// host's MessageText, OK hands the code back, Cancel leaves it. The user-message
// picker also edits the wording of the selected slot.
class MessagePicker : public QDialog
{
    Q_OBJECT

public:
    enum class Kind { Fixed, User };

    // `destination` is the selected destination whose slot wording the
    // user-message picker shows and edits, found again at each reading and write
    // wherever another copy of the program moved it; without one (Number 0) there
    // is none to edit.
    MessagePicker(AppContext &context, FormHost &host, Kind kind, DestinationKey destination,
                  QWidget *parent = nullptr);
    ~MessagePicker() override;

private:
    void fillList();
    void appendSelected();
    void editSelected();
    void finish();

    AppContext &m_context;
    FormHost &m_host;
    Kind m_kind;
    DestinationKey m_destination;
    QString m_prefix;
    int m_start = 0;
    std::unique_ptr<Ui::MessagePicker> m_ui;
    MessagePreview *m_preview;
};

// SetMessageText: the wording of one user-message slot. OK stores it in the
// current document; Cancel stores nothing.
class SetMessageText : public QDialog
{
    Q_OBJECT

public:
    // Slot `slot` (1-based) of destination `destination`, shown as message
    // number `number` with its current wording `text`. The key follows the
    // destination to its number when OK stores the wording.
    SetMessageText(AppContext &context, DestinationKey &destination, int slot, int number,
                   const QString &text, QWidget *parent = nullptr);
    ~SetMessageText() override;

private:
    void store();

    AppContext &m_context;
    DestinationKey &m_destination;
    int m_slot;
    std::unique_ptr<Ui::SetMessageText> m_ui;
};

} // namespace calllink
