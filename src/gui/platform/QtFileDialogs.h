#pragma once

#include "core/platform/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

namespace calllink {

class HelpSystem;

// The program's file dialog: Qt's own (not the desktop's) so that it can carry the
// Help button, set up from a request.
class ProgramFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    ProgramFileDialog(QWidget *owner, const FileDialogRequest &request, HelpSystem &help);

    // Refuses a path whose folder is missing when the request says so.
    void accept() override;

private:
    void addHelpButton(int topic);

    HelpSystem &m_help;
    bool m_pathMustExist = false;
};

// Qt name filters of a "label|pattern|label|pattern" filter. Patterns match
// without regard to letter case, as on the system the filters were written for,
// and "*.*" matches every file.
QStringList NameFilters(const QString &filter);

// The real file dialogs.
class QtFileDialogs : public FileDialogs
{
public:
    explicit QtFileDialogs(HelpSystem &help) : m_help(help) {}
    QString Run(QObject *owner, const FileDialogRequest &request) override;

private:
    HelpSystem &m_help;
};

} // namespace calllink
