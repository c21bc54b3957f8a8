#include "gui/compose/ComposerDialog.h"

#include "ui_ComposerForm.h"

#include "core/compose/CharacterCodes.h"
#include "core/compose/ComposerVariants.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/compose/TypedText.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "gui/compose/KeyGridFocus.h"
#include "gui/compose/MessagePreview.h"
#include "gui/compose/MessageTextCheck.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/PanelText.h"
#include "gui/shell/FormHost.h"

#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <utility>

namespace calllink {

namespace {

// A pending panel keeps its width however long the block grows: a text wider
// than the panel shows its end, after "…". The whole text is what the panel
// reads out.
void showEnd(QLabel *panel, const QString &text)
{
    const int indent = panel->indent() >= 0 ? panel->indent()
                       : panel->frameWidth() > 0
                           ? panel->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2
                           : 0;
    const int width = panel->contentsRect().width() - 2 * panel->margin() - indent;
    panel->setText(panel->fontMetrics().elidedText(text, Qt::ElideLeft, width));
    NamePanelByValue(panel, text);
}

} // namespace

ComposerDialog::ComposerDialog(AppContext &context, FormHost &host, const ComposerVariant &variant,
                               QWidget *parent, DestinationKey destination)
    : QDialog(parent), m_context(context), m_host(host), m_variant(variant), m_block(variant),
      m_ui(std::make_unique<Ui::ComposerForm>()), m_destination(std::move(destination))
{
    m_ui->setupUi(this);
    setObjectName(m_variant.Name);
    setWindowTitle(m_variant.Caption);
    m_ui->Frame1->setTitle(m_variant.FrameCaption);
    m_preview = new MessagePreview(
        m_ui->MessageText,
        [this] {
            MessageReading reading = pagerReading();
            // This dialog's own keys read its blocks, whatever the catalogue says now.
            (m_variant.Keys.size() == CharacterCodeCount ? reading.Free : reading.Symbols) =
                &m_variant;
            return reading;
        },
        this);
    m_ui->FormLayout->insertWidget(m_ui->FormLayout->indexOf(m_ui->Frame2) + 1, m_preview);
    buildKeys();
    fitScreen();
    WidenForCaption(this);
    MakeFixedDialog(this);
    CentreOver(this, m_host.HostWindow());

    // The opener's code is checked once, as it arrives.
    if (QLineEdit *code = m_host.MessageText()) {
        const QSignalBlocker blocker(m_ui->MessageText);
        m_ui->MessageText->setText(code->text());
    }
    m_preview->Refresh();
    checkCode();
    showBlock();

    connect(m_ui->MessageText, &QLineEdit::textChanged, this, &ComposerDialog::checkCode);
    connect(m_ui->TextEntry, &QLineEdit::returnPressed, this, &ComposerDialog::typeText);
    connect(m_ui->SetCommand, &QPushButton::clicked, this, &ComposerDialog::confirmBlock);
    connect(m_ui->BSCommand, &QPushButton::clicked, this, &ComposerDialog::backSpace);
    connect(m_ui->ClearCommand, &QPushButton::clicked, this, &ComposerDialog::clearBlock);
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &ComposerDialog::finish);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &QDialog::reject);
}

ComposerDialog::~ComposerDialog() = default;

void ComposerDialog::buildKeys()
{
    QList<QAbstractButton *> buttons;
    QList<KeyCell> cells;
    auto *grid = static_cast<QGridLayout *>(m_ui->KeyArea->layout());
    for (int i = 0; i < m_variant.Keys.size(); ++i) {
        const ComposerKey &key = m_variant.Keys[i];
        auto *button = new QPushButton(key.Caption, m_ui->KeyArea);
        button->setObjectName(m_variant.KeyName + QLatin1Char('_') + QString::number(i));
        // The full-width space key shows nothing; it is read out by name.
        if (key.Caption.trimmed().isEmpty())
            button->setAccessibleName(QStringLiteral("空白"));
        button->setAutoDefault(false);
        button->setMinimumSize(m_variant.KeySize);
        // Keys take the size of their cells, not the size of their captions.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        grid->addWidget(button, key.Row, key.Column, key.RowSpan, key.ColumnSpan);
        connect(button, &QPushButton::clicked, this, [this, i] { press(i); });
        m_keys.append(button);
        buttons.append(button);
        cells.append({key.Row, key.Column, key.RowSpan, key.ColumnSpan});
    }
    // One Tab stop after the text box, arrows within.
    new KeyGridFocus(buttons, cells, m_ui->TextEntry, this);
    // Every cell has the key size, also a column only a wide key reaches.
    for (int column = 0; column < grid->columnCount(); ++column)
        grid->setColumnMinimumWidth(column, m_variant.KeySize.width());
    for (int row = 0; row < grid->rowCount(); ++row)
        grid->setRowMinimumHeight(row, m_variant.KeySize.height());
}

// All keys show where the screen has room for them; on a screen too short (a
// large scale) the keys scroll, so that the dialog with a title bar fits the
// screen's height and OK and Cancel stay on it.
void ComposerDialog::fitScreen()
{
    QScrollArea *scroll = m_ui->KeyScroll;
    const QSize keys = m_ui->KeyArea->sizeHint();
    // As wide as the dialog, so a dialog widened for its caption widens the keys.
    scroll->setMinimumWidth(keys.width());
    scroll->setFixedHeight(keys.height());
    // Not adjustSize(), which bounds a window by two thirds of the screen.
    layout()->activate();
    resize(sizeHint());
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    const int room = screen()->availableGeometry().height() - 2 * titleBar;
    const int excess = height() - room;
    if (excess <= 0)
        return;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    scroll->setMinimumWidth(keys.width() + bar);
    scroll->setFixedHeight(std::max(keys.height() - excess, m_variant.KeySize.height()));
    // Hidden, the frames around it do not hear of its new size by themselves.
    for (QWidget *w = scroll->parentWidget(); w; w = w->parentWidget()) {
        w->updateGeometry();
        if (w->layout())
            w->layout()->invalidate();
    }
    layout()->activate();
    resize(sizeHint());
}

int ComposerDialog::Run()
{
    if (m_block.Remaining(m_context.Current.MessageLengthLimit, m_messageDigits) < 0 &&
        askToFinish())
        return result();
    return exec();
}

void ComposerDialog::press(int key)
{
    m_block.Press(key);
    updateCodeCount();
}

MessageReading ComposerDialog::pagerReading()
{
    return ReadMessageReading(
        m_context.Store, m_context.CurrentFile, m_context.Current.CurrentPagerType,
        FindDestination(m_context.Store, m_context.CurrentFile, m_destination));
}

bool ComposerDialog::typeText()
{
    const QString text = m_ui->TextEntry->text();
    if (text.isEmpty())
        return true;
    const KeySpelling spelling = SpellWithKeys(text, m_variant, m_block.KatakanaMode());
    if (!spelling.Refused.isEmpty()) {
        refuseTyped(text, spelling.Refused);
        return false;
    }
    for (const int key : spelling.Keys)
        m_block.Press(key);
    // Emptied before the counts, which may end the dialog.
    m_ui->TextEntry->clear();
    updateCodeCount();
    return true;
}

// Names each refused character with its reason: the pager's other composer has
// it, or the pager cannot show it at all.
void ComposerDialog::refuseTyped(const QString &text, const QList<RefusedCharacter> &refused)
{
    const bool free = m_variant.Keys.size() == CharacterCodeCount;
    const MessageReading reading = pagerReading();
    const ComposerVariant *other = free ? reading.Symbols : reading.Free;
    QList<RefusedCharacter> elsewhere;
    QList<RefusedCharacter> unshown;
    for (const RefusedCharacter &r : refused) {
        const bool keyed =
            other && SpellWithKeys(GraphemeAt(text, r.Position), *other, false).Refused.isEmpty();
        (keyed ? elsewhere : unshown).append(r);
    }
    QStringList lines;
    if (!unshown.isEmpty())
        lines << QStringLiteral("次の文字はこのポケットベルでは表示できません。\r") +
                     RefusedCharactersText(unshown);
    if (!elsewhere.isEmpty())
        lines << QStringLiteral("次の文字はこの画面のキーにありません（［%1］で入力できます）。\r")
                         .arg(free ? QStringLiteral("記号") : QStringLiteral("ﾌﾘｰﾒｯｾｰｼﾞ")) +
                     RefusedCharactersText(elsewhere);
    BoxRequest refusal;
    refusal.title = QStringLiteral("文字入力のエラー");
    refusal.text = lines.join(u'\r');
    refusal.icon = BoxIcon::Critical;
    m_context.Boxes.Show(this, refusal);
}

void ComposerDialog::backSpace()
{
    if (m_block.PendingText().isEmpty())
        return;
    m_block.BackSpace();
    updateCodeCount();
}

void ComposerDialog::clearBlock()
{
    m_block.Clear();
    updateCodeCount();
}

void ComposerDialog::confirmBlock()
{
    // Text left in the box is spelled first, as Enter would: a block is never
    // confirmed without it.
    if (!typeText())
        return;
    // The new code runs the check, which keeps MessageDigits.
    m_ui->MessageText->setText(m_block.Confirm(m_ui->MessageText->text()));
    updateCodeCount();
}

void ComposerDialog::checkCode()
{
    m_messageDigits = CheckMessageText(m_ui->MessageText, m_ui->MesLengthText, m_context);
}

void ComposerDialog::showBlock()
{
    showEnd(m_ui->FreeMessage, m_block.PendingText());
    showEnd(m_ui->CodeText, m_block.PendingCode());
    m_ui->MessageCnt->setText(BlockDigitsText(m_block.BlockDigits()));
    m_ui->FreeCnt->setText(RemainingDigitsText(
        m_block.Remaining(m_context.Current.MessageLengthLimit, m_messageDigits)));
    if (m_block.KatakanaMode() != m_shownKatakana) {
        m_shownKatakana = m_block.KatakanaMode();
        for (int i = 0; i < m_keys.size(); ++i)
            m_keys[i]->setText(m_block.Caption(i));
    }
}

void ComposerDialog::updateCodeCount()
{
    showBlock();
    if (m_block.Remaining(m_context.Current.MessageLengthLimit, m_messageDigits) < 0)
        askToFinish();
}

// The block leaves no room: Yes finishes as OK does, No keeps everything as it is.
bool ComposerDialog::askToFinish()
{
    BoxRequest question;
    question.title = QStringLiteral("メッセージのエラー");
    question.text = QStringLiteral("メッセージが長すぎます。\r"
                                   "これ以上メッセージを追加することはできません。\r"
                                   "終了しますか？");
    question.icon = BoxIcon::Question;
    question.buttons = BoxButtons::YesNo;
    question.defaultButton = BoxAnswer::Yes;
    if (m_context.Boxes.Show(this, question) != BoxAnswer::Yes)
        return false;
    finish();
    return result() == QDialog::Accepted;
}

void ComposerDialog::finish()
{
    // Text left in the box joins the block, which is then confirmed or given up
    // with the question below: nothing typed is dropped unasked.
    if (!typeText() || result() == QDialog::Accepted)
        return;
    if (!m_block.PendingCode().isEmpty()) {
        BoxRequest discard;
        discard.text =
            QStringLiteral("メッセージが［確定］されていませんが、破棄してもいいですか？");
        discard.icon = BoxIcon::Critical;
        discard.buttons = BoxButtons::YesNo;
        discard.defaultButton = BoxAnswer::No;
        if (m_context.Boxes.Show(this, discard) != BoxAnswer::Yes)
            return;
    }
    if (QLineEdit *code = m_host.MessageText())
        code->setText(m_ui->MessageText->text());
    accept();
}

} // namespace calllink
