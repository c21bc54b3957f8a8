#include "gui/platform/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace calllink {

BoxAnswer QtMessageBoxes::Show(QObject *owner, const BoxRequest &request)
{
    // The owner is the window the box belongs to, or none.
    QMessageBox box(qobject_cast<QWidget *>(owner));
    box.setWindowTitle(request.title);
    // A lone CR separates lines in the program's texts.
    QString text = request.text;
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Texts name destinations, titles, files and modem replies: shown as they are.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    switch (request.icon) {
    case BoxIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case BoxIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    struct Choice
    {
        BoxAnswer answer;
        QString caption;
        QMessageBox::ButtonRole role;
    };
    QList<Choice> choices;
    switch (request.buttons) {
    case BoxButtons::Ok:
        choices = {{BoxAnswer::Ok, QStringLiteral("OK"), QMessageBox::AcceptRole}};
        break;
    case BoxButtons::OkCancel:
        choices = {{BoxAnswer::Ok, QStringLiteral("OK"), QMessageBox::AcceptRole},
                   {BoxAnswer::Cancel, QStringLiteral("キャンセル"), QMessageBox::RejectRole}};
        break;
    case BoxButtons::YesNo:
        choices = {{BoxAnswer::Yes, QStringLiteral("はい(&Y)"), QMessageBox::YesRole},
                   {BoxAnswer::No, QStringLiteral("いいえ(&N)"), QMessageBox::NoRole}};
        break;
    }
    QList<QPushButton *> buttons;
    for (const Choice &c : choices) {
        QPushButton *b = box.addButton(c.caption, c.role);
        buttons.append(b);
        if (c.answer == request.defaultButton)
            box.setDefaultButton(b);
    }
    box.setEscapeButton(buttons.last());
    box.exec();
    const qsizetype index = buttons.indexOf(qobject_cast<QPushButton *>(box.clickedButton()));
    return index >= 0 ? choices[index].answer : choices.last().answer;
}

void QtMessageBoxes::Beep()
{
    QApplication::beep();
}

} // namespace calllink
