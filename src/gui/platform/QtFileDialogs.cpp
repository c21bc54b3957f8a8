#include "gui/platform/QtFileDialogs.h"

#include "core/platform/HelpSystem.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

namespace calllink {

namespace {

// "*.clk" becomes "*.[cC][lL][kK]".
QString caseInsensitivePattern(const QString &pattern)
{
    if (pattern == QStringLiteral("*.*"))
        return QStringLiteral("*");
    QString result;
    for (const QChar c : pattern) {
        if (c.isLetter() && c.unicode() < 0x80)
            result += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
        else
            result += c;
    }
    return result;
}

// The folder list's dates in the program's locale (Japanese), where Qt's model
// would write them in the environment's.
class ProgramLocaleDates : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        constexpr int DateColumn = 3;
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role == Qt::DisplayRole && index.column() == DateColumn && files)
            return QLocale().toString(files->lastModified(mapToSource(index)),
                                      QLocale::ShortFormat);
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

QStringList NameFilters(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString &p : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns.append(caseInsensitivePattern(p.trimmed()));
        // The label is shown alone (HideNameFilterDetails); the parenthesis at the
        // end is what the dialog matches by.
        filters.append(parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return filters;
}

ProgramFileDialog::ProgramFileDialog(QWidget *owner, const FileDialogRequest &request,
                                     HelpSystem &help)
    : QFileDialog(owner), m_help(help)
{
    namespace f = FileDialogFlags;
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setProxyModel(new ProgramLocaleDates(this));
    setWindowTitle(request.title);
    if (request.kind == FileDialogRequest::Kind::Save) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    } else {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode((request.flags & f::FileMustExist) ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    }
    // Qt's dialog asks before replacing a file unless told not to. It has no
    // read-only box, so there is nothing to hide.
    setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & f::OverwritePrompt));
    m_pathMustExist = request.flags & f::PathMustExist;
    const QStringList filters = NameFilters(request.filter);
    if (!filters.isEmpty()) {
        setNameFilters(filters);
        selectNameFilter(filters.first());
    }
    if (!request.fileName.isEmpty())
        selectFile(request.fileName);
    if (request.flags & f::ShowHelp)
        addHelpButton(request.helpTopic);
}

void ProgramFileDialog::addHelpButton(int topic)
{
    const auto showHelp = [this, topic] { m_help.ShowTopic(this, topic); };
    auto *shortcut = new QShortcut(QKeySequence::HelpContents, this);
    connect(shortcut, &QShortcut::activated, this, showHelp);
    auto *buttons = findChild<QDialogButtonBox *>();
    if (!buttons)
        return;
    QPushButton *button = buttons->addButton(QDialogButtonBox::Help);
    button->setObjectName(QStringLiteral("HelpButton"));
    button->setText(QStringLiteral("ヘルプ(&H)"));
    button->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::helpRequested, this, showHelp);
}

void ProgramFileDialog::accept()
{
    const QStringList files = selectedFiles();
    if (m_pathMustExist && !files.isEmpty()) {
        const QFileInfo chosen(files.first());
        if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 QStringLiteral("%1\nパスが存在しません。\n"
                                                "正しいパスが入力されているか確認してください。")
                                     .arg(chosen.absolutePath()));
            return;
        }
    }
    QFileDialog::accept();
}

QString QtFileDialogs::Run(QObject *owner, const FileDialogRequest &request)
{
    ProgramFileDialog dialog(qobject_cast<QWidget *>(owner), request, m_help);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace calllink
