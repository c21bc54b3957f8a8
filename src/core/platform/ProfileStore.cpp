#include "core/platform/ProfileStore.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileDocument.h"
#include "core/platform/ProfileValue.h"
#include "core/platform/StorableText.h"
#include "core/platform/SystemError.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace calllink {

namespace {

// Names are ASCII almost always: spelled, folded and hashed in one pass, without
// the code-page converter; any other name is held as the document holds its text.
ProfileDocument::Name nameOf(const QString &text, FileEncoding encoding)
{
    constexpr qsizetype Short = 64;
    char spelled[Short];
    char folded[Short];
    const qsizetype size = text.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    std::uint32_t hash = ProfileDocument::HashBasis;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x80 || i >= Short)
            return ProfileDocument::Name(EncodeValue(encoding, text), encoding);
        spelled[i] = static_cast<char>(c);
        folded[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = ProfileDocument::hashStep(hash, folded[i]);
    }
    const auto n = static_cast<std::size_t>(size);
    return ProfileDocument::Name(std::string_view(spelled, n), std::string_view(folded, n), hash);
}

// A value is one line of the file: a line break or NUL inside it would split or
// cut the line and corrupt the file, so each becomes a blank.
std::string valueBytes(const QString &text, FileEncoding encoding)
{
    std::string v = EncodeValue(encoding, text);
    for (char &c : v)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return v;
}

bool asciiOnly(std::string_view bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The text rule on bytes: trailing blanks removed (no trail byte is a blank; a
// NUL never reaches here, values end before one).
void trimText(std::string &value)
{
    while (!value.empty() && value.back() == ' ')
        value.pop_back();
}

// Shared by every missing file; never edited, since an edit starts from a copy
// whenever the document is not exclusively held.
const std::shared_ptr<ProfileDocument> &emptyDocument()
{
    static const auto empty = std::make_shared<ProfileDocument>();
    return empty;
}

// Why a file's encoding is undecided, and what follows for a change.
constexpr const char *UndecidedEncoding =
    "文字コードを判別できません。Shift-JIS としても UTF-8 としても同じ程度に読めません。";
constexpr const char *NotChanged = "ファイルを壊さないよう、変更しません。";

bool sameStat(const struct stat &st, dev_t device, ino_t inode, off_t size, const timespec &t)
{
    return st.st_dev == device && st.st_ino == inode && st.st_size == size &&
           st.st_mtim.tv_sec == t.tv_sec && st.st_mtim.tv_nsec == t.tv_nsec;
}

// Reads a whole file; false with errno set when it cannot be read.
bool readWhole(const std::string &path, std::string &out, struct stat &st)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fstat(fd, &st) == 0;
    if (ok && S_ISDIR(st.st_mode)) {
        ok = false;
        errno = EISDIR; // the reason reported, not whatever errno held before
    }
    out.clear();
    char buffer[65536];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    const int e = errno;
    close(fd);
    errno = e;
    return ok;
}

} // namespace

ProfileStore::ProfileStore(QString settingsDirectory, QString installedCatalogue)
    : m_settingsDirectory(std::move(settingsDirectory)),
      m_installedCatalogue(std::move(installedCatalogue))
{
}

ProfileStore::~ProfileStore() = default;

void ProfileStore::SetErrorReporter(std::function<void(const QString &)> reporter)
{
    m_reporter = std::move(reporter);
}

QString ProfileStore::ResolvePath(const QString &file) const
{
    if (file.contains(QLatin1Char('/')))
        return file;
    return m_settingsDirectory + QLatin1Char('/') + file;
}

ProfileStore::OpenTransaction *ProfileStore::openTransaction(const QString &file) const
{
    if (m_transactionNames.empty())
        return nullptr;
    // The same file name objects are passed many times in a row, or by turns: a
    // copy reads its source and writes its target key by key.
    for (const RecentName &recent : m_recentNames)
        if (recent.name.constData() == file.constData() && recent.name.size() == file.size())
            return recent.open;
    const auto it = m_transactionNames.find(file);
    RecentName &recent = m_recentNames[m_recentNext++ % 2];
    recent.name = file;
    recent.open = it == m_transactionNames.end() ? nullptr : it->second;
    return recent.open;
}

void ProfileStore::forgetRecentNames()
{
    for (RecentName &recent : m_recentNames)
        recent = RecentName();
}

std::string ProfileStore::target(const QString &file) const
{
    return FollowLinks(QFile::encodeName(ResolvePath(file)).toStdString());
}

QString ProfileStore::CatalogueFilePath() const
{
    if (m_readScopes > 0 && !m_scopeCatalogue.isNull())
        return m_scopeCatalogue;
    QString dir = QDir::currentPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QString path = dir + QStringLiteral("LinkCons.DAT");
    if (!QFileInfo::exists(path) && !m_installedCatalogue.isEmpty())
        path = m_installedCatalogue;
    if (m_readScopes > 0)
        m_scopeCatalogue = path;
    return path;
}

std::shared_ptr<ProfileDocument> ProfileStore::load(const std::string &path) const
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        m_cache.erase(path);
        return (errno == ENOENT || errno == ENOTDIR) ? emptyDocument() : nullptr;
    }
    if (auto it = m_cache.find(path); it != m_cache.end()) {
        const Cached &c = it->second;
        if (sameStat(st, c.device, c.inode, c.size, c.modified))
            return c.document;
    }
    std::string bytes;
    if (!readWhole(path, bytes, st)) {
        m_cache.erase(path);
        return nullptr;
    }
    auto document = std::make_shared<ProfileDocument>(std::move(bytes));
    // The few files a run uses (documents, settings, catalogue) stay cached.
    if (m_cache.size() > 32)
        m_cache.clear();
    m_cache[path] = Cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, document};
    return document;
}

const ProfileDocument *ProfileStore::current(const std::string &path,
                                             std::shared_ptr<const ProfileDocument> &holder) const
{
    if (auto it = m_transactions.find(path); it != m_transactions.end())
        return it->second.document.get();
    holder = load(path);
    if (!holder)
        holder = emptyDocument(); // unreadable: every key reads as its default
    return holder.get();
}

const ProfileDocument &ProfileStore::document(const QString &file,
                                              std::shared_ptr<const ProfileDocument> &holder) const
{
    if (const OpenTransaction *open = openTransaction(file))
        return *open->document;
    if (m_readScopes == 0)
        return *current(target(file), holder);
    auto it = m_scopeFiles.find(file);
    if (it == m_scopeFiles.end()) {
        const ProfileDocument *read = current(target(file), holder);
        if (!holder) // a transaction's copy under another name: never kept
            return *read;
        it = m_scopeFiles.emplace(file, holder).first;
    }
    holder = it->second;
    return *holder;
}

FileEncoding ProfileStore::Encoding(const QString &file) const
{
    std::shared_ptr<const ProfileDocument> holder;
    return document(file, holder).encoding();
}

QString ProfileStore::OpenProblem(const QString &file) const
{
    const std::string path = target(file);
    const std::shared_ptr<const ProfileDocument> onDisk = load(path);
    const QString name = QFile::decodeName(path.c_str());
    if (!onDisk)
        return QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
            .arg(name, SystemErrorText(errno));
    if (!onDisk->encodingDecided())
        return QStringLiteral("ファイル %1 の%2%3")
            .arg(name, QString::fromUtf8(UndecidedEncoding), QString::fromUtf8(NotChanged));
    // Every change is written to a temporary file beside the book and renamed over
    // it: a folder that cannot be written refuses them all, however the file is.
    const std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    if (QFileInfo::exists(name) && access(folder.c_str(), W_OK | X_OK) != 0)
        return QStringLiteral(
                   "ファイル %1 のフォルダーに書き込めないため、変更を保存できません。\n%2")
            .arg(name, SystemErrorText(errno));
    return QString();
}

void ProfileStore::readRaw(const ProfileDocument &document, const ProfileDocument::Name &section,
                           const ProfileDocument::Name &key, const QString &defaultValue, int limit,
                           std::string &out) const
{
    const FileEncoding encoding = document.encoding();
    const std::optional<std::string_view> stored = document.value(section, key);
    std::string absent;
    if (!stored)
        absent = EncodeValue(encoding, defaultValue);
    std::string_view value = stored ? *stored : absent;
    // The value ends at a NUL, as in the fixed buffer it was read into.
    value = value.substr(0, value.find('\0'));
    out.assign(value.substr(0, CutLength(encoding, value, limit)));
}

QString ProfileStore::ReadProfileText(const QString &file, const QString &section,
                                      const QString &key, const QString &defaultValue,
                                      int limit) const
{
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &read = document(file, holder);
    const FileEncoding encoding = read.encoding();
    std::string raw;
    readRaw(read, nameOf(section, encoding), nameOf(key, encoding), defaultValue, limit, raw);
    trimText(raw);
    return DecodeValue(encoding, raw);
}

qint16 ProfileStore::ReadProfileNumber(const QString &file, const QString &section,
                                       const QString &key, const QString &defaultValue,
                                       int limit) const
{
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &read = document(file, holder);
    const FileEncoding encoding = read.encoding();
    std::string raw;
    readRaw(read, nameOf(section, encoding), nameOf(key, encoding), defaultValue, limit, raw);
    return LeadingNumber(raw);
}

TextFit ProfileStore::ProfileTextFit(const QString &file, const QString &section,
                                     const QString &key, int limit) const
{
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &read = document(file, holder);
    const FileEncoding encoding = read.encoding();
    const std::optional<std::string_view> stored =
        read.value(nameOf(section, encoding), nameOf(key, encoding));
    if (!stored)
        return TextFit::Whole;
    std::string_view value = *stored;
    if (value.find('\0') != std::string_view::npos)
        return TextFit::HoldsNul;
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    return CutLength(encoding, value, limit) < value.size() ? TextFit::TooLong : TextFit::Whole;
}

void ProfileStore::report(const std::string &path, const std::string &why)
{
    m_reports.push_back(QStringLiteral("ファイル %1 に書き込めませんでした。\n%2")
                            .arg(QFile::decodeName(path.c_str()), QString::fromUtf8(why)));
}

void ProfileStore::reportUnreadable(const std::string &path, int error)
{
    reportUnreadable(path, SystemErrorText(error));
}

void ProfileStore::reportUnreadable(const std::string &path, const QString &why)
{
    m_reports.push_back(QStringLiteral("ファイル %1 を読み込めませんでした。\n%2")
                            .arg(QFile::decodeName(path.c_str()), why));
}

void ProfileStore::deliverReports()
{
    if (!m_transactions.empty())
        return;
    // A reporter may show a box and so run events that write again.
    const std::vector<QString> reports = std::exchange(m_reports, {});
    for (const QString &text : reports) {
        if (m_reporter)
            m_reporter(text);
        else
            qWarning().noquote() << text;
    }
}

void ProfileStore::ReportError(const QString &text)
{
    m_reports.push_back(text);
    deliverReports();
}

int ProfileStore::writeRaw(const QString &file, const ProfileDocument::Name &section,
                           const ProfileDocument::Name &key, std::string_view value)
{
    if (OpenTransaction *open = openTransaction(file)) {
        if (open->aborted || open->readOnly)
            return -1;
        open->document->setValue(section, key, value);
        return 0;
    }
    ProfileTransaction transaction(*this, file);
    return writeRaw(file, section, key, value) == 0 ? transaction.commit() : -1;
}

int ProfileStore::writeValue(const QString &file, const QString &section, const QString &key,
                             const QString *text, std::string_view held, FileEncoding from,
                             HeldNames names, Origin origin)
{
    OpenTransaction *open = openTransaction(file);
    if (!open) {
        ProfileTransaction transaction(*this, file);
        return writeValue(file, section, key, text, held, from, names, origin) == 0
                   ? transaction.commit()
                   : -1;
    }
    if (open->aborted || open->readOnly)
        return -1;
    ProfileDocument &document = *open->document;
    const FileEncoding encoding = document.encoding();
    std::string converted;
    if (text) {
        converted = valueBytes(*text, encoding);
        held = converted;
    } else if (from != encoding && !asciiOnly(held)) {
        // A value from a file of another encoding, converted; one that this file
        // cannot hold, or bytes that are no character where they come from, end
        // the whole transaction before anything is written.
        const QString field =
            origin.Prefix && *origin.Prefix
                ? (*origin.Prefix)() + QStringLiteral("[%1] %2 ").arg(*origin.Section, *origin.Key)
                : QStringLiteral("[%1] %2 ").arg(section, key);
        QString refusal;
        const QString decoded = DecodeValue(from, held);
        if (HoldsInvalidBytes(from, held))
            refusal = QStringLiteral("%1には %2 の文字として読めないバイトがあります。")
                          .arg(field, EncodingName(from));
        else if (const QString refused = FirstUnstorable(encoding, decoded); !refused.isEmpty())
            refusal = UnstorableCharacterText(field, refused);
        if (!refusal.isEmpty()) {
            open->aborted = true;
            m_reports.push_back(QStringLiteral("ファイル %1 に書き込めませんでした。\n%2")
                                    .arg(QFile::decodeName(open->path.c_str()), refusal));
            return -1;
        }
        converted = EncodeValue(encoding, decoded);
        held = converted;
    }
    // Names read from a file of this encoding are the names to write.
    std::optional<ProfileDocument::Name> sectionBuilt;
    std::optional<ProfileDocument::Name> keyBuilt;
    const bool reuse = from == encoding;
    const ProfileDocument::Name &sectionName =
        reuse && names.Section ? *names.Section : sectionBuilt.emplace(nameOf(section, encoding));
    const ProfileDocument::Name &keyName =
        reuse && names.Key ? *names.Key : keyBuilt.emplace(nameOf(key, encoding));
    document.setValue(sectionName, keyName, held);
    return 0;
}

int ProfileStore::WriteProfileValue(const QString &file, const QString &section, const QString &key,
                                    const QString &value)
{
    return writeValue(file, section, key, &value, {}, FileEncoding::ShiftJis, {}, {});
}

int ProfileStore::WriteProfileValue(const QString &file, const QString &section, const QString &key,
                                    int value)
{
    return WriteProfileValue(file, section, key, QString::number(value));
}

// The copy and move routines pass a value's bytes through unchanged between files
// of one encoding, so bytes that are not valid there survive them; between
// encodings the value is converted.
int ProfileStore::CopyProfileKey(const QString &sourceFile, const QString &targetFile,
                                 const QString &section, const QString &key, int limit)
{
    return CopyProfileValue(sourceFile, section, key, targetFile, section, key,
                            QStringLiteral("????"), limit);
}

bool ProfileStore::HasProfileKey(const QString &file, const QString &section,
                                 const QString &key) const
{
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &read = document(file, holder);
    return read.value(nameOf(section, read.encoding()), nameOf(key, read.encoding())).has_value();
}

bool ProfileStore::HasProfileSection(const QString &file, const QString &section) const
{
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &read = document(file, holder);
    return read.hasSection(nameOf(section, read.encoding()));
}

int ProfileStore::CopyProfileValue(const QString &sourceFile, const QString &sourceSection,
                                   const QString &sourceKey, const QString &targetFile,
                                   const QString &targetSection, const QString &targetKey,
                                   const QString &defaultValue, int limit,
                                   const std::function<QString()> &origin)
{
    FileEncoding from;
    std::optional<ProfileDocument::Name> key;
    const ProfileDocument::Name *section = nullptr;
    {
        std::shared_ptr<const ProfileDocument> holder;
        const ProfileDocument &source = document(sourceFile, holder);
        from = source.encoding();
        section = &sectionName(sourceSection, from);
        key.emplace(nameOf(sourceKey, from));
        readRaw(source, *section, *key, defaultValue, limit, m_moving);
    }
    trimText(m_moving);
    // Copies mostly write under the names they read: those are made once.
    HeldNames names;
    if (targetSection == sourceSection)
        names.Section = section;
    if (targetKey == sourceKey)
        names.Key = &*key;
    return writeValue(targetFile, targetSection, targetKey, nullptr, m_moving, from, names,
                      {&origin, &sourceSection, &sourceKey});
}

int ProfileStore::MoveProfileKey(const QString &fromSection, const QString &toSection,
                                 const QString &key, const QString &file, int limit)
{
    return MoveProfileKey(fromSection, toSection, key, file, QString(), limit);
}

// Inside one file the value's bytes move as they are.
int ProfileStore::MoveProfileKey(const QString &fromSection, const QString &toSection,
                                 const QString &key, const QString &file,
                                 const QString &defaultValue, int limit)
{
    ProfileTransaction transaction(*this, file);
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &moved = document(file, holder);
    const FileEncoding encoding = moved.encoding();
    const ProfileDocument::Name &from = sectionName(fromSection, encoding);
    const ProfileDocument::Name k = nameOf(key, encoding);
    readRaw(moved, from, k, defaultValue, limit, m_moving);
    trimText(m_moving);
    writeRaw(file, from, k, {});
    writeRaw(file, sectionName(toSection, encoding), k, m_moving);
    return transaction.commit();
}

const ProfileDocument::Name &ProfileStore::sectionName(const QString &section,
                                                       FileEncoding encoding)
{
    for (unsigned i = 0; i < 2; ++i) {
        const SectionName &held = m_sectionNames[i];
        if (held.name && held.encoding == encoding &&
            held.text.constData() == section.constData() && held.text.size() == section.size()) {
            m_sectionLastUsed = i;
            return *held.name;
        }
    }
    // The other one may be in use by the caller still.
    m_sectionLastUsed ^= 1U;
    SectionName &held = m_sectionNames[m_sectionLastUsed];
    held.text = section;
    held.encoding = encoding;
    held.name.emplace(nameOf(section, encoding));
    return *held.name;
}

int ProfileStore::RenameProfileKey(const QString &section, const QString &fromKey,
                                   const QString &toKey, const QString &file, int limit)
{
    ProfileTransaction transaction(*this, file);
    std::shared_ptr<const ProfileDocument> holder;
    const ProfileDocument &renamed = document(file, holder);
    const FileEncoding encoding = renamed.encoding();
    const ProfileDocument::Name s = nameOf(section, encoding);
    const ProfileDocument::Name from = nameOf(fromKey, encoding);
    readRaw(renamed, s, from, QStringLiteral("????"), limit, m_moving);
    trimText(m_moving);
    writeRaw(file, s, from, {});
    writeRaw(file, s, nameOf(toKey, encoding), m_moving);
    return transaction.commit();
}

int ProfileStore::beginTransaction(const QString &file, const std::string &path, bool readOnly)
{
    // What a read scope has read may be about to change.
    m_scopeFiles.clear();
    if (auto it = m_transactions.find(path); it != m_transactions.end()) {
        ++it->second.depth;
        m_transactionNames.try_emplace(file, &it->second);
        forgetRecentNames();
        return 0;
    }
    OpenTransaction open;
    open.path = path;
    open.depth = 1;
    open.readOnly = readOnly;
    if (!readOnly) {
        const QString qpath = QFile::decodeName(path.c_str());
        const QString directory = QFileInfo(qpath).absolutePath();
        // The settings directory comes into being with its first file.
        if (QDir::cleanPath(directory) ==
            QDir::cleanPath(QFileInfo(m_settingsDirectory).absoluteFilePath()))
            QDir().mkpath(directory);
        open.lock =
            std::make_unique<DirectoryLock>(QFile::encodeName(directory).toStdString(), m_lockWait);
    }
    // Under the lock the file is read afresh, so no other writer's change is lost.
    // The transaction takes the cached parse over when nothing else holds it; a
    // reading one shares it, since it never edits it.
    std::shared_ptr<ProfileDocument> onDisk = load(path);
    const int readError = errno;
    const bool undecided = onDisk && !onDisk->encodingDecided();
    if (open.lock && open.lock->timedOut())
        report(path, "ほかのプログラムがこのフォルダーを長い間ロックしています");
    else if (!onDisk)
        reportUnreadable(path, readError);
    else if (undecided && readOnly)
        reportUnreadable(path, QString::fromUtf8(UndecidedEncoding));
    else if (undecided)
        report(path, std::string(UndecidedEncoding) + NotChanged);
    if ((open.lock && open.lock->timedOut()) || !onDisk || undecided) {
        // Nothing will be written: the lock goes at once. Without the lock the
        // reads still see the file as it is.
        open.aborted = true;
        open.lock.reset();
    }
    if (onDisk) {
        if (!readOnly)
            m_cache.erase(path);
        open.document = onDisk.use_count() == 1 || readOnly
                            ? std::move(onDisk)
                            : std::make_shared<ProfileDocument>(*onDisk);
    } else {
        open.document = std::make_shared<ProfileDocument>();
    }
    forgetRecentNames();
    const auto inserted = m_transactions.emplace(path, std::move(open)).first;
    m_transactionNames.try_emplace(file, &inserted->second);
    return 0;
}

int ProfileStore::endTransaction(const std::string &path, bool commit)
{
    auto it = m_transactions.find(path);
    OpenTransaction &open = it->second;
    if (!commit)
        open.aborted = true;
    if (--open.depth > 0)
        return open.aborted ? -1 : 0;
    int result = open.readOnly && !open.aborted ? 0 : -1;
    if (!open.aborted && !open.readOnly) {
        const std::string bytes = open.document->serialize();
        std::string error;
        // Under the lock no other write of the file is under way: any temporary
        // of it was left by one that was killed.
        RemoveStaleTemporaries(path);
        result = WriteFileAtomically(path, bytes, error);
        if (result != 0) {
            report(path, error);
        } else if (struct stat st; stat(path.c_str(), &st) == 0) {
            m_cache[path] = Cached{st.st_dev, st.st_ino, st.st_size, st.st_mtim, open.document};
        }
    }
    std::erase_if(m_transactionNames, [&](const auto &name) { return name.second == &open; });
    forgetRecentNames();
    m_scopeFiles.clear();
    m_transactions.erase(it); // releases the lock
    deliverReports();
    return result;
}

ProfileTransaction::ProfileTransaction(ProfileStore &store, const QString &file, Access access)
    : m_store(store), m_enclosing(store.openTransaction(file))
{
    if (m_enclosing) {
        ++m_enclosing->depth;
        m_open = true;
        return;
    }
    m_path = store.target(file);
    m_open = store.beginTransaction(file, m_path, access == Access::Read) == 0;
}

ProfileTransaction::~ProfileTransaction()
{
    if (!m_open)
        return;
    if (m_enclosing) {
        m_enclosing->aborted = true;
        --m_enclosing->depth;
    } else {
        m_store.endTransaction(m_path, false);
    }
}

bool ProfileTransaction::began() const
{
    if (!m_open)
        return false;
    const ProfileStore::OpenTransaction *open =
        m_enclosing ? m_enclosing : &m_store.m_transactions.find(m_path)->second;
    return !open->aborted;
}

int ProfileTransaction::commit()
{
    if (!m_open)
        return -1;
    m_open = false;
    if (m_enclosing) {
        --m_enclosing->depth;
        return m_enclosing->aborted ? -1 : 0;
    }
    return m_store.endTransaction(m_path, true);
}

ProfileReadScope::ProfileReadScope(const ProfileStore &store) : m_store(store)
{
    ++m_store.m_readScopes;
}

ProfileReadScope::~ProfileReadScope()
{
    if (--m_store.m_readScopes > 0)
        return;
    m_store.m_scopeFiles.clear();
    m_store.m_scopeCatalogue = QString();
}

} // namespace calllink
