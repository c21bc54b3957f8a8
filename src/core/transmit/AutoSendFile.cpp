#include "core/transmit/AutoSendFile.h"

#include "core/compose/MessageCodeCheck.h"
#include "core/platform/ProfileStore.h"
#include "core/shell/ProfileKeys.h"

#include <QFileInfo>

namespace calllink {

namespace k = keys::autosend;

AutoSendRecord ReadAutoSendFile(const ProfileStore &store, const QString &file)
{
    const auto read = [&](const QString &key, int limit = TextLimit) {
        return store.ReadProfileText(file, k::Section, key, QString(), limit);
    };
    AutoSendRecord record;
    record.Title = read(k::TitleRead);
    record.Comment = read(k::Comment);
    record.Dial = read(k::Dial);
    record.Message = read(k::Message, MessageCodeLimit);
    record.EndCode = read(k::EndCode);
    const auto fit = [&](const QString &key, int limit = TextLimit) {
        return store.ProfileTextFit(file, k::Section, key, limit);
    };
    record.Fits.Number = fit(k::Dial);
    record.Fits.Code = fit(k::Message, MessageCodeLimit);
    record.Fits.EndCode = fit(k::EndCode);
    return record;
}

bool HoldsDestinations(const ProfileStore &store, const QString &file)
{
    return store.HasProfileSection(file, keys::document::Directory) ||
           store.HasProfileSection(file, keys::document::member(1));
}

QString AddressBookRefusal(const QString &file)
{
    return QStringLiteral("%1 には宛先が登録されています。自動送信ファイルにすると宛先を"
                          "開けなくなるため、書き込みません。別のファイル名を指定して下さい。")
        .arg(QFileInfo(file).fileName());
}

int WriteAutoSendFile(ProfileStore &store, const QString &file, const AutoSendRecord &record)
{
    ProfileTransaction transaction(store, file);
    if (HoldsDestinations(store, file)) {
        store.ReportError(AddressBookRefusal(file));
        return -1;
    }
    const auto write = [&](const QString &key, const QString &value) {
        store.WriteProfileValue(file, k::Section, key, value);
    };
    write(k::TitleWritten, record.Title);
    write(k::Comment, record.Comment);
    write(k::Dial, record.Dial);
    write(k::Message, record.Message);
    write(k::EndCode, record.EndCode);
    return transaction.commit();
}

} // namespace calllink
