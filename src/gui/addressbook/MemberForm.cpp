#include "gui/addressbook/MemberForm.h"

#include "ui_MemberForm.h"

#include "core/addressbook/DestinationOperations.h"
#include "core/platform/MessageBox.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/StorableText.h"
#include "core/shell/AppContext.h"
#include "gui/addressbook/AddressBookView.h"
#include "gui/platform/DialogFrame.h"
#include "gui/platform/Icons.h"
#include "gui/transmit/DialForm.h"
#include "gui/transmit/PBSet.h"

#include <QApplication>

namespace calllink {

namespace {

// Enabled boxes show the window background, disabled ones the button face.
void paintBox(QWidget *box, QPalette::ColorRole fill, bool enabled)
{
    QPalette palette = box->palette();
    const QPalette standard = QApplication::palette(box);
    palette.setColor(fill, standard.color(enabled ? QPalette::Base : QPalette::Button));
    box->setPalette(palette);
}

QString seconds(int value)
{
    return QString::number(value) + QStringLiteral("秒");
}

} // namespace

MemberForm::MemberForm(AppContext &context, AddressBookView &mainWindow, QWidget *parent)
    : QDialog(parent), m_context(context), m_mainWindow(mainWindow), m_activeForm(context, this),
      m_openingValues(context.Current), m_ui(std::make_unique<Ui::MemberForm>())
{
    m_ui->setupUi(this);
    m_ui->PhonCommand->setIcon(LoadIcon(QStringLiteral("phone"), QStyle::SP_DialogYesButton));
    m_ui->PhonCommand->setIconSize(QSize(24, 24));
    MakeFixedDialog(this);

    CentreOver(this, m_mainWindow.Window());
    // With no destination loaded the current values are still the program's
    // start values (no default waits, waits of 0); a new destination starts from
    // the values its missing keys stand for instead.
    if (m_mainWindow.SelectedDestination() < 0) {
        const DestinationRecord fresh;
        CurrentValues &start = m_context.Current;
        start.MessageLengthLimit = fresh.MesLength;
        start.CurrentDefoultTimer = fresh.DefoultTimer;
        start.CurrentUserStartTimer = fresh.UserStartTimer;
        start.CurrentUserEndTimer = fresh.UserEndTimer;
        start.CurrentNTTCharMail = fresh.NTTCharMail;
        start.CurrentNTTAccNo = DefaultCharMailAccessNumber;
    }
    fillTypeList();

    if (m_context.MemberEditMode) {
        m_destination = m_mainWindow.SelectedDestinationKey();
        const int position = m_mainWindow.SelectedDestination();
        m_ui->SendName->setText(m_mainWindow.DestinationName(position));
        m_ui->DialNo->setText(m_mainWindow.DialNo()->text());
    }
    setLength(m_context.Current.MessageLengthLimit);
    showOwnWaits();

    CurrentValues &current = m_context.Current;
    if (current.CurrentDefoultTimer < 0)
        current.CurrentDefoultTimer = 0;
    m_ui->DefoltCheck->setChecked(current.CurrentDefoultTimer != 0);
    applyDefaultWaitRule();

    m_ui->NTTChar->setChecked(current.CurrentNTTCharMail != 0);
    connect(m_ui->NTTAccNo, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_context.Current.CurrentNTTAccNo = text; });
    // The selected destination's own stored number: the current one is loaded
    // for a character-mail destination only and may be another destination's.
    const int selected = m_mainWindow.SelectedDestination();
    m_ui->NTTAccNo->setText(
        selected >= 0
            ? ReadDestination(m_context.Store, m_context.CurrentFile, selected + 1).NTTAccNo
            : current.CurrentNTTAccNo);
    if (m_ui->NTTAccNo->text().isEmpty())
        m_ui->NTTAccNo->setText(DefaultCharMailAccessNumber);
    applyCharMailRule();

    // `activated` also comes when the user picks the entry already shown, which
    // brings back the type's length after character mail was cleared.
    connect(m_ui->PBTypeList, &QComboBox::activated, this, &MemberForm::applyTypeRule);
    connect(m_ui->MesSetLen, &QScrollBar::valueChanged, this, &MemberForm::showLength);
    // On the change of state, however it comes (a click, the keyboard, a screen
    // reader's toggle action).
    connect(m_ui->DefoltCheck, &QCheckBox::toggled, this, &MemberForm::applyDefaultWaitRule);
    connect(m_ui->NTTChar, &QCheckBox::toggled, this, &MemberForm::applyCharMailRule);
    connect(m_ui->PB_Set, &QPushButton::clicked, this, &MemberForm::editOwnWaits);
    connect(m_ui->PhonCommand, &QPushButton::clicked, this, &MemberForm::openDialPad);
    connect(m_ui->OKCommand, &QPushButton::clicked, this, &MemberForm::confirm);
    connect(m_ui->CancelCommand, &QPushButton::clicked, this, &MemberForm::reject);
}

MemberForm::~MemberForm() = default;

QLineEdit *MemberForm::DialNo()
{
    return m_ui->DialNo;
}

void MemberForm::reject()
{
    m_context.Current = m_openingValues;
    QDialog::reject();
}

void MemberForm::fillTypeList()
{
    m_ui->PBTypeList->clear();
    const QStringList names = m_mainWindow.PagerTypeNames();
    if (names.isEmpty())
        return;
    m_ui->PBTypeList->addItems(names);
    // A character-mail destination has no position in the list (its type index is
    // 99); it starts on the first type, ready for when character mail is cleared.
    int position = m_context.MemberEditMode ? m_context.Current.CurrentPagerType : 0;
    if (position < 0 || position >= names.size())
        position = 0;
    m_ui->PBTypeList->setCurrentIndex(position);
    applyTypeRule(position);
}

void MemberForm::applyTypeRule(int position)
{
    const PagerCatalogue catalogue = m_context.Catalogue();
    m_context.Current.MessageLengthLimit = catalogue.MessageLength(position);
    m_context.Current.CurrentEndCode = catalogue.EndCode(position);
    setLength(m_context.Current.MessageLengthLimit);
}

// The bar holds 0 to 100; a length beyond shows at the nearer end.
void MemberForm::setLength(int digits)
{
    m_ui->MesSetLen->setValue(digits);
    showLength();
}

void MemberForm::showLength()
{
    m_ui->MesSetText->setText(QString::number(m_ui->MesSetLen->value()) + QStringLiteral("桁"));
}

void MemberForm::showOwnWaits()
{
    m_ui->StartTimerText->setText(seconds(m_context.Current.CurrentUserStartTimer));
    m_ui->EndTimerText->setText(seconds(m_context.Current.CurrentUserEndTimer));
}

void MemberForm::applyDefaultWaitRule()
{
    const bool useDefaults = m_ui->DefoltCheck->isChecked();
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_ui->StartLabel, m_ui->StartTimerText, m_ui->EndLabel,
                                          m_ui->EndTimerText, m_ui->PB_Set})
        w->setEnabled(!useDefaults);
    m_context.Current.CurrentDefoultTimer = useDefaults ? 1 : 0;
}

void MemberForm::applyCharMailRule()
{
    const bool charMail = m_ui->NTTChar->isChecked();
    m_ui->PBTypeList->setEnabled(!charMail);
    paintBox(m_ui->PBTypeList, QPalette::Button, !charMail);
    m_ui->NTTFrame->setEnabled(charMail);
    m_ui->NTTLabel->setEnabled(charMail);
    m_ui->NTTAccNo->setEnabled(charMail);
    paintBox(m_ui->NTTAccNo, QPalette::Base, charMail);
    m_context.Current.CurrentNTTCharMail = charMail ? 1 : 0;
    if (!charMail)
        return;
    const PagerCatalogue catalogue = m_context.Catalogue();
    const int type = keys::catalogue::CharMailTypeIndex;
    m_context.Current.MessageLengthLimit = catalogue.MessageLength(type);
    m_context.Current.CurrentEndCode = catalogue.EndCode(type);
    setLength(m_context.Current.MessageLengthLimit);
}

// The timing dialog always edits the global pair; the destination's own pair is
// swapped in for it and the global pair put back afterwards.
void MemberForm::editOwnWaits()
{
    ModemSettings &modem = m_context.Modem;
    CurrentValues &current = m_context.Current;
    const qint16 keptStart = modem.StartTimer;
    const qint16 keptEnd = modem.EndTimer;
    modem.StartTimer = current.CurrentUserStartTimer;
    modem.EndTimer = current.CurrentUserEndTimer;
    {
        PBSet timing(m_context, m_mainWindow.Window(), this);
        timing.exec();
    }
    current.CurrentUserStartTimer = modem.StartTimer;
    current.CurrentUserEndTimer = modem.EndTimer;
    showOwnWaits();
    modem.StartTimer = keptStart;
    modem.EndTimer = keptEnd;
}

void MemberForm::openDialPad()
{
    m_context.DialPadMessageMode = false;
    DialForm pad(m_context, this);
    pad.exec();
}

void MemberForm::confirm()
{
    m_context.Current.MessageLengthLimit = static_cast<qint16>(m_ui->MesSetLen->value());
    const QString error = QStringLiteral("宛先登録エラー");
    if (m_ui->SendName->text().isEmpty() || m_ui->DialNo->text().isEmpty()) {
        m_context.Boxes.Critical(this, error, QStringLiteral("宛先情報が不正です。"));
        return;
    }
    // Text the file cannot hold would come back as "?": refused before any write.
    MessageBoxes &boxes = m_context.Boxes;
    const FileEncoding encoding = m_context.Store.Encoding(m_context.CurrentFile);
    if (CheckStorableText(boxes, this, error, QStringLiteral("宛先名称"), m_ui->SendName->text(),
                          encoding) != 0 ||
        CheckStorableText(boxes, this, error, QStringLiteral("呼び出し番号"), m_ui->DialNo->text(),
                          encoding) != 0 ||
        CheckStorableText(boxes, this, error, QStringLiteral("ｾﾝﾀｱｸｾｽ番号"), m_ui->NTTAccNo->text(),
                          encoding) != 0)
        return;
    // Nor may it be longer than a read gives back: it would come back cut.
    if (CheckStoredLength(boxes, this, error, QStringLiteral("宛先名称"), m_ui->SendName->text(),
                          encoding, TextLimit) != 0 ||
        CheckStoredLength(boxes, this, error, QStringLiteral("呼び出し番号"), m_ui->DialNo->text(),
                          encoding, TextLimit) != 0 ||
        CheckStoredLength(boxes, this, error, QStringLiteral("ｾﾝﾀｱｸｾｽ番号"), m_ui->NTTAccNo->text(),
                          encoding, TextLimit) != 0)
        return;
    // A write that failed has been reported by the store; the user may try again.
    if (writeDestination() != 0)
        return;
    accept();
}

int MemberForm::writeDestination()
{
    const CurrentValues &current = m_context.Current;
    const QString name = m_ui->SendName->text();
    DestinationRecord record;
    record.Dial = m_ui->DialNo->text();
    record.DefoultTimer = current.CurrentDefoultTimer;
    record.UserStartTimer = current.CurrentUserStartTimer;
    record.UserEndTimer = current.CurrentUserEndTimer;
    record.PBType =
        static_cast<qint16>(current.CurrentNTTCharMail != 0 ? keys::catalogue::CharMailTypeIndex
                                                            : m_ui->PBTypeList->currentIndex());
    record.MesLength = current.MessageLengthLimit;
    record.NTTCharMail = current.CurrentNTTCharMail;
    record.NTTAccNo = m_ui->NTTAccNo->text();

    int n = 0;
    if (m_context.MemberEditMode) {
        // Refused when another copy removed it or changed its name or number;
        // what the user typed stays on screen.
        if (EditDestination(m_context.Store, m_context.CurrentFile, m_destination, name, record) !=
            0)
            return -1;
        n = m_destination.Number;
    } else if (AddDestination(m_context.Store, m_context.CurrentFile, name, record, n) != 0) {
        return -1;
    }
    m_storedNumber = n;
    m_storedName = name;
    return 0;
}

} // namespace calllink
