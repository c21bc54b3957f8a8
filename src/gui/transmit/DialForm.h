#pragma once

#include <QDialog>
#include <QList>
#include <memory>

class QLineEdit;
class QPushButton;

namespace Ui {
class DialForm;
}

namespace calllink {

class AppContext;

// The dial pad. Edits a copy of ActiveForm's MessageText (DialPadMessageMode
// true) or DialNo (false), as the opener set the flag; OK writes it back, Cancel
// leaves the box as it was. F1 on the entry box, the keys or Clear opens help
// topic 501.
class DialForm : public QDialog
{
    Q_OBJECT

public:
    explicit DialForm(AppContext &context, QWidget *parent = nullptr);
    ~DialForm() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *editedBox() const;
    void confirm();

    AppContext &m_context;
    std::unique_ptr<Ui::DialForm> m_ui;
    QList<QPushButton *> DialBotton;
};

} // namespace calllink
