#include "gui/platform/HelpKeywordDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace calllink {

HelpKeywordDialog::HelpKeywordDialog(HelpIndex index, QWidget *parent)
    : QDialog(parent), m_index(std::move(index)), m_search(new QLineEdit(this)),
      m_keywords(new QListWidget(this)), m_pages(new QListWidget(this)),
      m_show(new QPushButton(QStringLiteral("表示(&D)"), this))
{
    setObjectName(QStringLiteral("HelpKeywordDialog"));
    setWindowTitle(QStringLiteral("キーワード検索"));
    m_search->setObjectName(QStringLiteral("SearchText"));
    m_search->setAccessibleName(QStringLiteral("調べる言葉"));
    m_keywords->setObjectName(QStringLiteral("KeywordList"));
    m_keywords->setAccessibleName(QStringLiteral("キーワードの一覧"));
    m_keywords->addItems(m_index.Keywords());
    m_pages->setObjectName(QStringLiteral("PageList"));
    m_pages->setAccessibleName(QStringLiteral("キーワードのあるページ"));
    m_pages->setMaximumHeight(96);
    m_show->setObjectName(QStringLiteral("ShowButton"));
    m_show->setDefault(true);

    auto *searchLabel =
        new QLabel(QStringLiteral("調べたい言葉の先頭の何文字かを入力してください(&K):"), this);
    searchLabel->setBuddy(m_search);
    auto *pagesLabel = new QLabel(QStringLiteral("表示するページ(&P):"), this);
    pagesLabel->setBuddy(m_pages);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(m_show, QDialogButtonBox::AcceptRole);
    QPushButton *close = buttons->addButton(QDialogButtonBox::Close);
    close->setText(QStringLiteral("閉じる"));
    close->setAutoDefault(false);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(searchLabel);
    layout->addWidget(m_search);
    layout->addWidget(m_keywords, 1);
    layout->addWidget(pagesLabel);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    resize(380, 440);

    connect(m_search, &QLineEdit::textChanged, this, &HelpKeywordDialog::searchTextChanged);
    connect(m_keywords, &QListWidget::currentRowChanged, this, &HelpKeywordDialog::keywordChanged);
    connect(m_keywords, &QListWidget::itemActivated, this, &HelpKeywordDialog::keywordActivated);
    connect(m_pages, &QListWidget::itemActivated, this, &HelpKeywordDialog::showChosen);
    connect(m_show, &QPushButton::clicked, this, &HelpKeywordDialog::showChosen);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    if (m_keywords->count() > 0)
        m_keywords->setCurrentRow(0);
    else
        m_show->setEnabled(false);
}

void HelpKeywordDialog::searchTextChanged(const QString &text)
{
    const int row = m_index.Find(text);
    if (row >= 0)
        m_keywords->setCurrentRow(row);
}

void HelpKeywordDialog::keywordChanged(int row)
{
    m_pages->clear();
    if (row < 0)
        return;
    for (const HelpPageRef &page : m_index.Pages(m_keywords->item(row)->text())) {
        auto *item = new QListWidgetItem(page.title, m_pages);
        item->setData(Qt::UserRole, page.file);
    }
    m_pages->setCurrentRow(0);
}

void HelpKeywordDialog::keywordActivated()
{
    if (m_pages->count() == 1)
        showChosen();
    else
        m_pages->setFocus();
}

void HelpKeywordDialog::showChosen()
{
    if (QListWidgetItem *item = m_pages->currentItem())
        Q_EMIT pageChosen(item->data(Qt::UserRole).toString());
}

} // namespace calllink
