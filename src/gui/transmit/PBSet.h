#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class PBSet;
}

namespace calllink {

class AppContext;

// The pager timing dialog: edits ModemSettings' StartTimer and EndTimer (0 to 60
// seconds) in memory; OK stores, Cancel leaves them. The destination editor edits
// a destination's own pair by swapping it into ModemSettings around exec().
class PBSet : public QDialog
{
    Q_OBJECT

public:
    // Centres over `mainWindow`; `parent` is the window it is modal to.
    PBSet(AppContext &context, QWidget *mainWindow, QWidget *parent = nullptr);
    ~PBSet() override;

private:
    void showStart();
    void showEnd();
    void confirm();

    AppContext &m_context;
    std::unique_ptr<Ui::PBSet> m_ui;
};

} // namespace calllink
