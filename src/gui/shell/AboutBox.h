#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class VersionForm;
}

namespace calllink {

class AppContext;

// The about box VersionForm: product name and version, at the main window's saved
// corner.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(AppContext &context, QWidget *parent = nullptr);
    ~AboutBox() override;

    Ui::VersionForm &Form() { return *m_ui; }

private:
    std::unique_ptr<Ui::VersionForm> m_ui;
};

} // namespace calllink
