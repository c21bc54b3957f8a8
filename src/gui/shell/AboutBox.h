#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class VersionForm;
}

namespace calllink {

// The about box VersionForm: product name and version, centred over its owner.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget *parent = nullptr);
    ~AboutBox() override;

    Ui::VersionForm &Form() { return *m_ui; }

private:
    std::unique_ptr<Ui::VersionForm> m_ui;
};

} // namespace calllink
