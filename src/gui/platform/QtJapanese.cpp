#include "gui/platform/QtJapanese.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace calllink {

namespace {

// What the file dialog asks in contexts that qtbase_ja does not carry (they
// moved in Qt 6): the kinds of entry a folder list shows.
class FileKindTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0 &&
            qstrcmp(context, "QFileSystemModel") != 0)
            return {};
        static const QHash<QByteArray, QString> kinds = {
            {"Folder", QStringLiteral("フォルダー")},
            {"File Folder", QStringLiteral("フォルダー")},
            {"Drive", QStringLiteral("ドライブ")},
            {"Shortcut", QStringLiteral("ショートカット")},
            {"Unknown", QStringLiteral("不明")},
        };
        return kinds.value(QByteArray(sourceText));
    }
};

} // namespace

void UseJapaneseForQt(QCoreApplication &app)
{
    const QString kindsName = QStringLiteral("FileKindTranslator");
    if (app.findChild<QTranslator *>(kindsName, Qt::FindDirectChildrenOnly))
        return;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    auto *qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    // Asked before qtbase_ja (the last installed is asked first), it answers
    // only the texts above and leaves every other to it.
    auto *kinds = new FileKindTranslator(&app);
    kinds->setObjectName(kindsName);
    QCoreApplication::installTranslator(kinds);
}

} // namespace calllink
