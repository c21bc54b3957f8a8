#include "gui/addressbook/MainWindow.h"

#include "core/addressbook/Document.h"
#include "core/compose/CharacterCodes.h"
#include "core/compose/MessageCodeCheck.h"
#include "core/platform/HelpSystem.h"
#include "core/platform/ProfileStore.h"
#include "core/platform/Twips.h"
#include "core/shell/AppContext.h"
#include "core/shell/Caption.h"
#include "core/transmit/DialNumberCheck.h"
#include "core/transmit/ModemLink.h"
#include "core/transmit/PortDevices.h"
#include "gui/addressbook/DocumentWatch.h"
#include "gui/addressbook/StatusPanels.h"
#include "gui/compose/ComposerOpening.h"
#include "gui/compose/MessagePreview.h"
#include "gui/compose/MessageTextCheck.h"
#include "gui/platform/FrameCaptions.h"
#include "gui/platform/Icons.h"
#include "gui/platform/PanelText.h"
#include "gui/platform/WindowShortcuts.h"
#include "gui/shell/AboutBox.h"
#include "gui/shell/WindowPosition.h"
#include "ui_PB_Form.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLayout>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>

namespace calllink {

namespace {

const QString CharMailTypeName = QStringLiteral("NTT Personal きゃらメール");

// Width of the toolbar's placeholder before the settings buttons and of the gap
// before the help button.
constexpr int ToolbarPlaceholderTwips = 2495;
constexpr int ToolbarGapTwips = 198;

struct ToolbarImage
{
    const char *key;
    QStyle::StandardPixmap fallback;
};

constexpr ToolbarImage ToolbarImages[] = {
    {"File_New", QStyle::SP_FileIcon},
    {"File_Open", QStyle::SP_DialogOpenButton},
    {"File_Save", QStyle::SP_DialogSaveButton},
    {"File_Name_Save", QStyle::SP_DriveFDIcon},
    {"Original_Save", QStyle::SP_DialogApplyButton},
    {"File_Add", QStyle::SP_FileDialogNewFolder},
    {"Auto_File_Save", QStyle::SP_MediaPlay},
    {"Set_Modem", QStyle::SP_DriveNetIcon},
    {"PB_Set", QStyle::SP_ComputerIcon},
    {"Help_Index", QStyle::SP_DialogHelpButton},
};

QWidget *toolbarSpace(QWidget *parent, int twips)
{
    auto *space = new QWidget(parent);
    space->setFixedWidth(TwipsToPixels(twips));
    return space;
}

void paintLine(QFrame *line, QPalette::ColorRole role)
{
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, palette.color(role));
    line->setPalette(palette);
    line->setAutoFillBackground(true);
}

} // namespace

MainWindow::MainWindow(AppContext &context, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_context(context), m_ui(new Ui::PB_Form),
      m_comm1(new SerialPort(PortDeviceResolver(context.Store), this)), m_timer1(new QTimer(this)),
      m_watch(new DocumentWatch(this))
{
    m_ui->setupUi(this);
    m_status = new StatusPanels(m_ui->StatusBar1);
    m_comm1->setObjectName(QStringLiteral("MSComm1"));
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    ConnectHostTimer(m_context, m_timer1);
    setUpLooks();
    setUpToolbar();
    connectControls();
    loadWindow();
}

MainWindow::~MainWindow()
{
    if (m_context.ActiveForm == this)
        m_context.ActiveForm = nullptr;
}

void MainWindow::setUpLooks()
{
    setWindowIcon(ProgramIcon());
    QFont windowFont = font();
    windowFont.setPointSizeF(9.75);
    setFont(windowFont);
    // The message frame's caption is a size smaller; its controls are not.
    QFont frameFont = windowFont;
    frameFont.setPointSizeF(9);
    m_ui->Frame2->setFont(frameFont);
    for (QWidget *child : m_ui->Frame2->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setFont(windowFont);

    InsetFrameCaptions(this);

    m_ui->PBTypeList->hide();
    m_ui->MessageCode->hide();
    m_ui->CodeTable->hide();
    paintLine(m_ui->Line1, QPalette::Dark);
    paintLine(m_ui->Line2, QPalette::Light);
    paintLine(m_ui->Line3, QPalette::Dark);
    paintLine(m_ui->Line4, QPalette::Light);

    const QIcon phone = LoadIcon(QStringLiteral("phone"), QStyle::SP_DialogYesButton);
    for (QPushButton *b : {m_ui->PhonCommand, m_ui->PhonBotton}) {
        b->setIcon(phone);
        b->setIconSize(QSize(24, 24));
    }
    // What the pager will show, on the free row left of the Quit button.
    m_preview = new MessagePreview(
        m_ui->MessageText,
        [this] {
            return ReadMessageReading(m_context.Store, m_context.CurrentFile,
                                      m_context.Current.CurrentPagerType,
                                      m_ui->DialList->currentRow() + 1);
        },
        m_ui->CentralWidget);
    m_preview->setGeometry(8, 296, 481, 25);

    // A fixed single border: the window keeps the size of its controls.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void MainWindow::setUpToolbar()
{
    QToolBar *bar = m_ui->Toolbar1;
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->insertWidget(m_ui->Set_Modem, toolbarSpace(bar, ToolbarPlaceholderTwips));
    bar->insertWidget(m_ui->Help_Index, toolbarSpace(bar, ToolbarGapTwips));
    for (const ToolbarImage &image : ToolbarImages) {
        auto *action = findChild<QAction *>(QLatin1String(image.key));
        action->setIcon(LoadIcon(QLatin1String(image.key), image.fallback));
        action->setIconVisibleInMenu(false);
        // Buttons are known by their key and read out as their tool tip.
        QWidget *button = bar->widgetForAction(action);
        button->setObjectName(QLatin1String(image.key));
        button->setAccessibleName(action->toolTip());
    }
}

void MainWindow::connectControls()
{
    Ui::PB_Form &f = *m_ui;
    connect(f.DialList, &QListWidget::currentRowChanged, this, &MainWindow::LoadDestination);
    connect(m_watch, &DocumentWatch::changed, this, &MainWindow::documentChanged);
    connect(f.MessageList, &QListWidget::currentRowChanged, this, &MainWindow::SelectMessage);
    connect(f.DialNo, &QLineEdit::textChanged, this, [this] {
        m_fits.Number = TextFit::Whole;
        checkDialNumber();
    });
    connect(f.MessageText, &QLineEdit::textChanged, this, [this] {
        m_fits.Code = TextFit::Whole;
        CheckMessageText(m_ui->MessageText, m_ui->MesLengthText, m_context);
    });

    const auto click = [this](QAbstractButton *button, void (MainWindow::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    click(f.AddDialCommand, &MainWindow::AddDialCommand_Click);
    click(f.EditDialCommand, &MainWindow::EditDialCommand_Click);
    click(f.MemberCopy, &MainWindow::MemberCopy_Click);
    click(f.DelDialCommand, &MainWindow::DelDialCommand_Click);
    click(f.PhonCommand, &MainWindow::PhonCommand_Click);
    click(f.CancelButton, &MainWindow::CancelButton_Click);
    click(f.DialButton, &MainWindow::DialButton_Click);
    click(f.MesAddCommand, &MainWindow::MesAddCommand_Click);
    click(f.EditMesCommand, &MainWindow::EditMesCommand_Click);
    click(f.MessageCopy, &MainWindow::MessageCopy_Click);
    click(f.DelMesCommand, &MainWindow::DelMesCommand_Click);
    click(f.PhonBotton, &MainWindow::PhonBotton_Click);
    click(f.StaticCommand, &MainWindow::StaticCommand_Click);
    click(f.UserCommand, &MainWindow::UserCommand_Click);
    click(f.FreeCommand, &MainWindow::FreeCommand_Click);
    click(f.KKCommand, &MainWindow::KKCommand_Click);
    click(f.ClearCommand, &MainWindow::ClearCommand_Click);
    connect(f.QuitButton, &QAbstractButton::clicked, this, &QWidget::close);

    const auto menu = [this](QAction *action, void (MainWindow::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
    };
    menu(f.File_New, &MainWindow::File_New_Click);
    menu(f.File_Open, &MainWindow::File_Open_Click);
    menu(f.File_Save, &MainWindow::File_Save_Click);
    menu(f.File_Name_Save, &MainWindow::File_Name_Save_Click);
    menu(f.Original_Save, &MainWindow::Original_Save_Click);
    menu(f.File_Add, &MainWindow::File_Add_Click);
    menu(f.Auto_File_Save, &MainWindow::Auto_File_Save_Click);
    connect(f.File_Quit, &QAction::triggered, this, &QWidget::close);
    menu(f.Set_Modem, &MainWindow::Set_Modem_Click);
    menu(f.PB_Set, &MainWindow::PB_Set_Click);
    menu(f.Text_Message, &MainWindow::Text_Message_Click);
    menu(f.Help_Index, &MainWindow::Help_Index_Click);
    menu(f.Help_Key, &MainWindow::Help_Key_Click);
    menu(f.Help_search, &MainWindow::Help_search_Click);
    menu(f.About, &MainWindow::About_Click);
    auto *help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, &MainWindow::Help_Index_Click);
    // Ctrl+A and the other menu keys also while the call number or the code has
    // the focus, where those boxes would take the keys for themselves.
    GiveWindowShortcutsPriority(this);
}

void MainWindow::loadWindow()
{
    const QSize screenTwips = PixelsToTwips(screen()->geometry().size());
    PlaceFrameCorner(this,
                     TwipsToPixels(PlaceOnScreen(ReadSavedCorner(m_context.Store), screenTwips)));

    m_ui->MesLengthText->setText(RemainingDigitsText(m_context.Current.MessageLengthLimit));
    fillTypeList();
    fillCodeTable();
    showComposerButtons();
    FillDialList();

    m_context.CancelFlag = false;
    m_context.ActiveForm = this;
    setWindowTitle(OpeningCaption(m_context.Store, m_context.CurrentFile,
                                  m_context.GivenFileName.isEmpty() ? m_context.CurrentFile
                                                                    : m_context.GivenFileName));

    LoadDestination();
    SelectMessage();
}

void MainWindow::fillTypeList()
{
    m_ui->PBTypeList->clear();
    m_ui->PBTypeList->addItems(m_context.Catalogue().TypeNames());
}

void MainWindow::fillCodeTable()
{
    m_ui->CodeTable->clear();
    for (int button = 0; button < CharacterCodeCount; ++button)
        m_ui->CodeTable->addItem(CharacterCode(button));
}

void MainWindow::FillDialList()
{
    Ui::PB_Form &f = *m_ui;
    watchDocument();
    {
        const QSignalBlocker dialList(f.DialList);
        const QSignalBlocker messageList(f.MessageList);
        f.DialList->clear();
        f.MessageList->clear();
        const int count = ReadDestinationCount(m_context.Store, m_context.CurrentFile);
        for (int n = 1; n <= count; ++n)
            f.DialList->addItem(ReadDestinationName(m_context.Store, m_context.CurrentFile, n));
        if (f.DialList->count() > 0)
            f.DialList->setCurrentRow(0);
    }
    LoadDestination();
}

void MainWindow::LoadDestination()
{
    Ui::PB_Form &f = *m_ui;
    CurrentValues &current = m_context.Current;
    // No destination, or the selected one is gone from the file.
    if (f.DialList->count() == 0 || f.DialList->currentRow() < 0) {
        m_shown = {};
        {
            const QSignalBlocker messageList(f.MessageList);
            f.MessageList->clear();
            f.MessageCode->clear();
        }
        f.MessageText->clear();
        ShowPanelValue(f.PBTypeText, QString());
        setDestinationButtons(false);
        // Nothing can be composed for no destination; the current values stay.
        EnableComposerButtons({f.StaticCommand, f.UserCommand, f.FreeCommand, f.KKCommand},
                              m_context.Current.Composers, false);
        SelectMessage();
        checkDialNumber();
        return;
    }

    const int n = f.DialList->currentRow() + 1;
    const DestinationRecord record = ReadDestination(m_context.Store, m_context.CurrentFile, n);
    f.DialNo->setText(record.Dial);
    m_fits.Number = record.DialFit;
    m_fits.AccessNumber = record.NTTCharMail != 0 ? record.NTTAccNoFit : TextFit::Whole;
    current.MessageLengthLimit = record.MesLength;
    current.CurrentDefoultTimer = record.DefoultTimer;
    current.CurrentUserStartTimer = record.UserStartTimer;
    current.CurrentUserEndTimer = record.UserEndTimer;
    current.CurrentNTTCharMail = record.NTTCharMail;
    if (current.CurrentNTTCharMail != 0) {
        // Character mail is governed by the character-mail type's own catalogue
        // section, so its end code, composers and pickers are that type's; the
        // destination editor knows this position is not in PBTypeList.
        current.CurrentNTTAccNo = record.NTTAccNo;
        current.CurrentPagerType = keys::catalogue::CharMailTypeIndex;
        ShowPanelValue(f.PBTypeText, CharMailTypeName);
    } else {
        const int types = f.PBTypeList->count();
        current.CurrentPagerType =
            record.PBType < 0 || record.PBType >= types ? qint16(0) : record.PBType;
        ShowPanelValue(f.PBTypeText, types > 0
                                         ? f.PBTypeList->item(current.CurrentPagerType)->text()
                                         : QString());
    }

    {
        const QSignalBlocker messageList(f.MessageList);
        f.MessageList->clear();
        f.MessageCode->clear();
    }
    // The panel follows the new limit even when the box was empty already.
    if (f.MessageText->text().isEmpty())
        CheckMessageText(f.MessageText, f.MesLengthText, m_context);
    else
        f.MessageText->clear();
    {
        const QSignalBlocker messageList(f.MessageList);
        for (int m = 1; m <= record.MessageCount; ++m) {
            const MessageEntry entry = ReadMessage(m_context.Store, m_context.CurrentFile, n, m);
            f.MessageList->addItem(entry.Title);
            f.MessageCode->addItem(entry.Code);
            f.MessageCode->item(m - 1)->setData(Qt::UserRole, int(entry.CodeFit));
        }
        if (record.MessageCount > 0)
            f.MessageList->setCurrentRow(0);
    }
    SelectMessage();

    const PagerCatalogue catalogue = m_context.Catalogue();
    current.CurrentEndCode = catalogue.EndCode(current.CurrentPagerType);
    current.Composers = catalogue.Composers(current.CurrentPagerType);
    showComposerButtons();
    setDestinationButtons(true);
    rememberShown(n - 1);
}

void MainWindow::SelectMessage()
{
    Ui::PB_Form &f = *m_ui;
    if (f.MessageList->count() == 0) {
        setMessageButtons(false);
        return;
    }
    const int row = f.MessageList->currentRow();
    {
        const QSignalBlocker codes(f.MessageCode);
        f.MessageCode->setCurrentRow(row);
    }
    const QListWidgetItem *code = f.MessageCode->item(row);
    f.MessageText->setText(code ? code->text() : QString());
    m_fits.Code = code ? TextFit(code->data(Qt::UserRole).toInt()) : TextFit::Whole;
    setMessageButtons(true);
}

void MainWindow::checkDialNumber()
{
    const QString number = m_ui->DialNo->text();
    if (number.isEmpty()) {
        m_ui->DialButton->setEnabled(false);
        return;
    }
    if (!CheckDialNumber(number)) {
        m_ui->DialButton->setEnabled(false);
        ReportDialNumberError(m_context, this);
        return;
    }
    m_ui->DialButton->setEnabled(true);
}

void MainWindow::showComposerButtons()
{
    EnableComposerButtons(
        {m_ui->StaticCommand, m_ui->UserCommand, m_ui->FreeCommand, m_ui->KKCommand},
        m_context.Current.Composers);
}

void MainWindow::setDestinationButtons(bool enabled)
{
    m_ui->EditDialCommand->setEnabled(enabled);
    m_ui->DelDialCommand->setEnabled(enabled);
    m_ui->MemberCopy->setEnabled(enabled);
    m_ui->Text_Message->setEnabled(enabled);
}

void MainWindow::setMessageButtons(bool enabled)
{
    m_ui->EditMesCommand->setEnabled(enabled);
    m_ui->DelMesCommand->setEnabled(enabled);
    m_ui->MessageCopy->setEnabled(enabled);
}

void MainWindow::RunModal()
{
    QEventLoop loop;
    connect(this, &MainWindow::Closed, &loop, &QEventLoop::quit);
    show();
    SayIfDocumentUnusable();
    loop.exec(QEventLoop::DialogExec);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing during a send is its Cancel: the window closes once the line has
    // been released (DialButton_Click closes it then).
    if (m_sending) {
        m_context.RequestEnd();
        event->ignore();
        return;
    }
    SaveWindowCorner(m_context.Store, PixelsToTwips(FrameCorner(this)));
    event->accept();
    Q_EMIT Closed();
}

QLineEdit *MainWindow::MessageText()
{
    return m_ui->MessageText;
}

QLineEdit *MainWindow::DialNo()
{
    return m_ui->DialNo;
}

QAbstractButton *MainWindow::CancelButton()
{
    return m_ui->CancelButton;
}

QAbstractButton *MainWindow::QuitButton()
{
    return m_ui->QuitButton;
}

void MainWindow::ShowStatus(const QString &text)
{
    m_status->Message()->setText(text);
}

QLabel *MainWindow::StatusMessage() const
{
    return m_status->Message();
}

void MainWindow::ClearCommand_Click()
{
    m_ui->MessageText->clear();
}

void MainWindow::CancelButton_Click()
{
    m_context.RaiseCancelFlag();
}

void MainWindow::Help_Index_Click()
{
    m_context.Help.ShowContents(this);
}

void MainWindow::Help_Key_Click()
{
    m_context.Help.ShowKeywordSearch(this);
}

void MainWindow::Help_search_Click()
{
    m_context.Help.ShowHelpOnHelp(this);
}

void MainWindow::About_Click()
{
    AboutBox about(this);
    about.exec();
    FillDialList();
}

} // namespace calllink
