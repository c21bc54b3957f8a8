#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace calllink {

class ProfileStore;

// What a pager type offers for composing: the four composer switches and the
// variant of each composer dialog.
struct ComposerSettings
{
    qint16 ConstMessage = 0;
    qint16 ConstMessageForm = 0;
    qint16 UserMessage = 0;
    qint16 UserMessageForm = 0;
    qint16 FreeMessage = 0;
    qint16 FreeMessageForm = 0;
    qint16 KKMessage = 0;
    qint16 KKMessageForm = 0;
};

// A list of fixed messages (section ConstType<v>).
struct FixedMessageList
{
    QString StartCode;
    qint16 StartNo = 0;
    QStringList Messages;
};

// The user-defined message slots of a pager type.
struct UserMessageSlots
{
    qint16 Count = 0;
    qint16 Start = 0;
    QString Code;
};

// The read-only pager-type catalogue. Nothing is cached: every call reads the file
// that CatalogueFilePath names at that moment; a missing file reads as empty.
class PagerCatalogue
{
public:
    explicit PagerCatalogue(const ProfileStore &store) : m_store(store) {}

    QStringList TypeNames() const;
    qint16 MessageLength(int typeIndex) const;
    QString EndCode(int typeIndex) const;
    ComposerSettings Composers(int typeIndex) const;
    qint16 ConstMessageType(int typeIndex) const;
    FixedMessageList FixedMessages(int constType) const;
    UserMessageSlots UserMessages(int typeIndex) const;

    // The code of message number `number` after `prefix`: at least two digits.
    static QString MessageNumberCode(const QString &prefix, int number);

private:
    QString text(const QString &section, const QString &key, const char *def, int limit) const;
    qint16 number(const QString &section, const QString &key, const char *def) const;

    const ProfileStore &m_store;
};

} // namespace calllink
