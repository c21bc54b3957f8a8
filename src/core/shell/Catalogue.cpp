#include "core/shell/Catalogue.h"

#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

namespace calllink {

namespace c = keys::catalogue;

QString PagerCatalogue::text(const QString &section, const QString &key, const char *def,
                             int limit) const
{
    return m_store.ReadProfileText(m_store.CatalogueFilePath(), section, key, QLatin1String(def),
                                   limit);
}

qint16 PagerCatalogue::number(const QString &section, const QString &key, const char *def) const
{
    return m_store.ReadProfileNumber(m_store.CatalogueFilePath(), section, key, QLatin1String(def),
                                     NumberLimit);
}

QStringList PagerCatalogue::TypeNames() const
{
    QStringList names;
    const int count = number(c::TypeList, c::Count, "0");
    for (int n = 1; n <= count; ++n)
        names.append(text(c::TypeList, c::typeName(n), "????", TextLimit));
    return names;
}

qint16 PagerCatalogue::MessageLength(int typeIndex) const
{
    return number(c::typeSection(typeIndex), c::MessageLength, "0");
}

QString PagerCatalogue::EndCode(int typeIndex) const
{
    return text(c::typeSection(typeIndex), c::EndCode, "##", NumberLimit);
}

ComposerSettings PagerCatalogue::Composers(int typeIndex) const
{
    const QString s = c::typeSection(typeIndex);
    ComposerSettings r;
    r.ConstMessage = number(s, c::ConstMessage, "0");
    r.ConstMessageForm = number(s, c::ConstMessageForm, "0");
    r.UserMessage = number(s, c::UserMessage, "0");
    r.UserMessageForm = number(s, c::UserMessageForm, "0");
    r.FreeMessage = number(s, c::FreeMessage, "0");
    r.FreeMessageForm = number(s, c::FreeMessageForm, "0");
    r.KKMessage = number(s, c::KKMessage, "0");
    r.KKMessageForm = number(s, c::KKMessageForm, "0");
    return r;
}

qint16 PagerCatalogue::ConstMessageType(int typeIndex) const
{
    return number(c::typeSection(typeIndex), c::ConstMessageType, "0");
}

FixedMessageList PagerCatalogue::FixedMessages(int constType) const
{
    const QString s = c::constSection(constType);
    FixedMessageList list;
    list.StartCode = text(s, c::StartCode, "*6*6", NumberLimit);
    list.StartNo = number(s, c::StartNo, "0");
    const int count = number(s, c::Count, "0");
    for (int n = 1; n <= count; ++n)
        list.Messages.append(text(s, c::message(n), "", TextLimit));
    return list;
}

UserMessageSlots PagerCatalogue::UserMessages(int typeIndex) const
{
    const QString s = c::typeSection(typeIndex);
    return {number(s, c::UserMessageCount, "0"), number(s, c::UserMessageStart, "0"),
            text(s, c::UserMessageCode, "*6*6", NumberLimit)};
}

QString PagerCatalogue::MessageNumberCode(const QString &prefix, int number)
{
    return prefix + QStringLiteral("%1").arg(number, 2, 10, QLatin1Char('0'));
}

} // namespace calllink
