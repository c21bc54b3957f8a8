#include "gui/addressbook/MainWindow.h"

#include "core/addressbook/Document.h"
#include "core/platform/MessageBox.h"
#include "core/shell/AppContext.h"
#include "gui/addressbook/DocumentWatch.h"
#include "ui_PB_Form.h"

#include <QApplication>
#include <QEvent>
#include <QSignalBlocker>
#include <cstdlib>

// The main window follows its document on disk: after each of its own changes,
// and whenever another copy of the program or an editor writes the file, the list
// is read again and the selection follows the destination it stands for, by its
// stored name and number. A destination that vanished under the selection is
// said so, never replaced by its neighbour; before anything is sent or edited,
// a change not yet followed stops the command.

namespace calllink {

namespace {

// Everything the window shows of destination n, to tell whether it changed.
QString destinationPrint(const ProfileStore &store, const QString &file, int n)
{
    const DestinationRecord r = ReadDestination(store, file, n);
    QStringList parts{ReadDestinationName(store, file, n), r.Dial, r.NTTAccNo};
    for (const qint16 value : {r.DefoultTimer, r.UserStartTimer, r.UserEndTimer, r.PBType,
                               r.MesLength, r.NTTCharMail, r.MessageCount})
        parts << QString::number(value);
    for (int m = 1; m <= r.MessageCount; ++m) {
        const MessageEntry entry = ReadMessage(store, file, n, m);
        parts << entry.Title << entry.Code;
    }
    return parts.join(QChar(0));
}

QStringList destinationNames(const ProfileStore &store, const QString &file)
{
    QStringList names;
    const int count = ReadDestinationCount(store, file);
    for (int n = 1; n <= count; ++n)
        names << ReadDestinationName(store, file, n);
    return names;
}

// Puts `names` into `list` unless it holds them already, and selects `row`.
void showNames(QListWidget *list, const QStringList &names, int row)
{
    const QSignalBlocker blocker(list);
    bool same = list->count() == names.size();
    for (int i = 0; same && i < names.size(); ++i)
        same = list->item(i)->text() == names[i];
    if (!same) {
        list->clear();
        list->addItems(names);
    }
    list->setCurrentRow(row);
}

// A list view given the focus with nothing selected selects its first row by
// itself; after a vanished destination that would be its neighbour, unasked.
// The list keeps the focus; only that selection is left out.
class NoSelectionOnFocus : public QObject
{
public:
    using QObject::QObject;

    static void Install(QListWidget *list)
    {
        const QString name = QStringLiteral("NoSelectionOnFocus");
        if (list->findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
            return;
        auto *filter = new NoSelectionOnFocus(list);
        filter->setObjectName(name);
        list->installEventFilter(filter);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *list = qobject_cast<QListWidget *>(watched);
        return event->type() == QEvent::FocusIn && list && list->currentRow() < 0 &&
               list->count() > 0;
    }
};

} // namespace

void MainWindow::watchDocument()
{
    m_watch->Watch(m_context.Store.ResolvePath(m_context.CurrentFile));
}

void MainWindow::rememberShown(int row)
{
    const QString &file = m_context.CurrentFile;
    m_shown.key = ReadDestinationKey(m_context.Store, file, row + 1);
    m_shown.print = destinationPrint(m_context.Store, file, row + 1);
    m_stale = false;
}

MainWindow::Follow MainWindow::followDocument(bool wholeWindow)
{
    Ui::PB_Form &f = *m_ui;
    const QString &file = m_context.CurrentFile;
    if (m_watch->Path() != m_context.Store.ResolvePath(file))
        watchDocument();
    else
        m_watch->Seen();
    const bool wasEmpty = f.DialList->count() == 0;
    const QStringList names = destinationNames(m_context.Store, file);

    // The shown destination by its stored name and number, nearest its old row.
    const bool shown = m_shown.key.Number > 0;
    const int row = shown ? FindDestination(m_context.Store, file, m_shown.key) - 1 : -1;
    // A book that had no destination shows its first new one.
    const bool first = !shown && wasEmpty && !names.isEmpty() && wholeWindow;
    showNames(f.DialList, names, first ? 0 : row);

    if (first) {
        LoadDestination();
        return Follow::Reloaded;
    }
    if (!shown)
        return Follow::Same;
    if (row < 0) {
        const QString name = m_shown.key.Name;
        m_shown = {};
        NoSelectionOnFocus::Install(f.DialList);
        f.DialNo->clear();
        LoadDestination();
        m_context.Boxes.Beep();
        ShowStatus(QStringLiteral("選択していた宛先｢%1｣は、ほかのプログラムによって削除"
                                  "または変更されました。")
                       .arg(name));
        return Follow::Vanished;
    }
    if (destinationPrint(m_context.Store, file, row + 1) == m_shown.print)
        return Follow::Same;
    if (!wholeWindow) {
        m_stale = true;
        return Follow::Same;
    }
    reloadShown();
    return Follow::Reloaded;
}

QStringList MainWindow::shownPrint() const
{
    const Ui::PB_Form &f = *m_ui;
    QStringList print{m_shown.key.Name, m_shown.key.Dial, f.PBTypeText->text()};
    for (const QListWidget *list : {f.MessageList, f.MessageCode}) {
        for (int i = 0; i < list->count(); ++i)
            print << list->item(i)->text();
        print << QString();
    }
    return print;
}

void MainWindow::reloadShown()
{
    Ui::PB_Form &f = *m_ui;
    // What the user typed or composed in the two boxes differs from what the
    // window put there; it stays until the user changes it.
    const QString dial = f.DialNo->text();
    const bool dialTyped = dial != m_shown.key.Dial;
    const MessageKey message = SelectedMessageKey();
    const QString code = f.MessageText->text();
    const bool codeTyped = code != message.Code;
    const QStringList before = shownPrint();

    LoadDestination();
    // The message selected before, wherever it moved, else the same row.
    const int was = message.Number - 1;
    const int count = f.MessageList->count();
    int row = -1;
    for (int i = 0; i < count; ++i) {
        if (f.MessageList->item(i)->text() == message.Title &&
            f.MessageCode->item(i)->text() == message.Code &&
            (row < 0 || std::abs(i - was) < std::abs(row - was)))
            row = i;
    }
    if (row < 0 && was < count)
        row = was;
    if (row >= 0)
        f.MessageList->setCurrentRow(row);
    if (dialTyped)
        f.DialNo->setText(dial);
    if (codeTyped)
        f.MessageText->setText(code);
    if (shownPrint() == before)
        return;
    QString said = QStringLiteral("宛先｢%1｣がほかのプログラムで変更されたため、読み直しました。")
                       .arg(m_shown.key.Name);
    if (dialTyped || codeTyped)
        said += QStringLiteral("入力中の内容はそのままです。");
    ShowStatus(said);
}

void MainWindow::documentChanged()
{
    // While a dialog of the window or a send is running, only the list follows:
    // the boxes and the current values are theirs until they end.
    const bool free =
        !m_sending && m_context.ActiveForm == this && !QApplication::activeModalWidget();
    followDocument(free);
}

bool MainWindow::selectionHolds()
{
    if (!m_stale && !m_watch->Changed())
        return true;
    switch (followDocument(true)) {
    case Follow::Same:
        return true;
    case Follow::Reloaded:
        m_context.Boxes.Beep();
        ShowStatus(QStringLiteral("宛先がほかのプログラムで変更されたため、読み直しました。"
                                  "確かめてからもう一度操作して下さい。"));
        return false;
    case Follow::Vanished:
        return false;
    }
    return false;
}

int MainWindow::FollowedDestination()
{
    if (m_watch->Changed())
        followDocument(false);
    return m_ui->DialList->currentRow();
}

void MainWindow::showDocument(int destinationRow, int messageRow)
{
    Ui::PB_Form &f = *m_ui;
    watchDocument();
    showNames(f.DialList, destinationNames(m_context.Store, m_context.CurrentFile), destinationRow);
    LoadDestination();
    if (messageRow >= 0 && messageRow < f.MessageList->count())
        f.MessageList->setCurrentRow(messageRow);
}

void MainWindow::ShowStoredDestination(int n)
{
    showDocument(n - 1, -1);
}

void MainWindow::ShowStoredMessage(int n, int m)
{
    showDocument(n - 1, m - 1);
}

MessageKey MainWindow::SelectedMessageKey() const
{
    const int row = m_ui->MessageList->currentRow();
    const QListWidgetItem *title = m_ui->MessageList->item(row);
    const QListWidgetItem *code = m_ui->MessageCode->item(row);
    if (!title || !code)
        return {};
    return {row + 1, title->text(), code->text()};
}

} // namespace calllink
