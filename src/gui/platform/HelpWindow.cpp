#include "gui/platform/HelpWindow.h"

#include "gui/platform/HelpAccessibility.h"
#include "gui/platform/HelpKeywordDialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace calllink {

namespace {

QString missingPage(const QString &path)
{
    return QStringLiteral("<h2>ヘルプ ファイルが見つかりません</h2>"
                          "<p>%1 を開けませんでした。</p>"
                          "<p>コール･リンクが正しくインストールされているか確認してください。</p>")
        .arg(path.toHtmlEscaped());
}

} // namespace

HelpWindow::HelpWindow(QString directory, QWidget *parent)
    : QWidget(parent, Qt::Window), m_directory(std::move(directory)),
      m_browser(new QTextBrowser(this)), m_back(new QPushButton(QStringLiteral("戻る(&B)"), this)),
      m_forward(new QPushButton(QStringLiteral("進む(&F)"), this))
{
    InstallHelpAccessibility();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("コール･リンク ヘルプ"));
    auto *contents = new QPushButton(QStringLiteral("目次(&C)"), this);
    auto *search = new QPushButton(QStringLiteral("キーワード検索(&S)"), this);
    contents->setObjectName(QStringLiteral("ContentsButton"));
    search->setObjectName(QStringLiteral("SearchButton"));
    m_back->setObjectName(QStringLiteral("BackButton"));
    m_forward->setObjectName(QStringLiteral("ForwardButton"));
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    m_browser->setObjectName(QStringLiteral("HelpText"));
    m_browser->setAccessibleName(QStringLiteral("ヘルプの本文"));
    m_browser->setOpenExternalLinks(true);
    m_browser->setSearchPaths({m_directory});

    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {contents, search, m_back, m_forward}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(m_browser, 1);
    resize(640, 520);

    connect(contents, &QPushButton::clicked, this,
            [this] { ShowPage(QStringLiteral("contents.html")); });
    connect(search, &QPushButton::clicked, this, &HelpWindow::ShowKeywordSearch);
    connect(m_back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    connect(m_forward, &QPushButton::clicked, m_browser, &QTextBrowser::forward);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QWidget::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QWidget::setEnabled);
}

void HelpWindow::ShowPage(const QString &file)
{
    const QString path = m_directory + QLatin1Char('/') + file;
    if (QFileInfo(path).isFile())
        m_browser->setSource(QUrl::fromLocalFile(path));
    else
        m_browser->setHtml(missingPage(path));
}

void HelpWindow::ShowKeywordSearch()
{
    if (!m_keywordSearch) {
        m_keywordSearch = new HelpKeywordDialog(HelpIndex::Scan(m_directory), this);
        connect(m_keywordSearch, &HelpKeywordDialog::pageChosen, this, [this](const QString &f) {
            ShowPage(f);
            raise();
            activateWindow();
        });
    }
    m_keywordSearch->show();
    m_keywordSearch->raise();
    m_keywordSearch->activateWindow();
}

} // namespace calllink
