#pragma once

#include "core/compose/ComposerBlock.h"
#include "core/compose/MessageDecoder.h"
#include "core/compose/TypedText.h"
#include "core/shell/DestinationKey.h"

#include <QDialog>
#include <QList>
#include <memory>

class QPushButton;

namespace Ui {
class ComposerForm;
}

namespace calllink {

class AppContext;
class FormHost;
struct ComposerVariant;
class MessagePreview;

// A free-message composer (FreeMessage1 to FreeMessage8) or symbol composer
// (KKForm1, KKForm2), as its variant describes it: keys that collect a pending
// block, confirmed onto a copy of the host's MessageText. OK hands the code back
// to the host; Cancel leaves the host's code as it was.
class ComposerDialog : public QDialog
{
    Q_OBJECT

public:
    // `destination` is the destination whose user-message wording the preview
    // shows, found again at each reading; without one it shows their numbers.
    ComposerDialog(AppContext &context, FormHost &host, const ComposerVariant &variant,
                   QWidget *parent = nullptr, DestinationKey destination = {});
    ~ComposerDialog() override;

    // Shows the dialog modally. An opener's code that leaves no room asks first
    // whether to finish, and Yes returns at once.
    int Run();

    // The keys by index: MessageBotton(i) or SSCommand1(i).
    const QList<QPushButton *> &Keys() const { return m_keys; }

private:
    void buildKeys();
    void fitScreen();
    void press(int key);
    // The text box: its text as the keys that spell it, or a box naming the
    // characters this composer has no key for. True when the box is empty
    // afterwards.
    bool typeText();
    void refuseTyped(const QString &text, const QList<RefusedCharacter> &refused);
    MessageReading pagerReading();
    void backSpace();
    void clearBlock();
    void confirmBlock();
    void checkCode();
    void showBlock();
    // Shows the counts; when the block leaves no room, asks whether to finish.
    void updateCodeCount();
    bool askToFinish();
    void finish();

    AppContext &m_context;
    FormHost &m_host;
    const ComposerVariant &m_variant;
    ComposerBlock m_block;
    qint16 m_messageDigits = 0;
    bool m_shownKatakana = false;
    std::unique_ptr<Ui::ComposerForm> m_ui;
    QList<QPushButton *> m_keys;
    MessagePreview *m_preview;
    DestinationKey m_destination;
};

} // namespace calllink
