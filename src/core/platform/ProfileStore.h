#pragma once

#include "core/platform/FileEncoding.h"
#include "core/platform/ProfileDocument.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calllink {

class DirectoryLock;

// Read limits of the profile routines, in the bytes of the file's own encoding (the
// 16-bit units of UTF-16), as buffers of 80 and 10 count them.
inline constexpr int TextLimit = 79;
inline constexpr int NumberLimit = 9;

// Whether a read returns a text value whole. A read ends at a NUL byte and cuts
// what is longer than its limit; what it returns is then another text than the
// one stored.
enum class TextFit {
    Whole,    // the read returns the value as stored (or the key is missing)
    HoldsNul, // the value holds a NUL byte
    TooLong,  // the value is longer than the limit
};

// The profile-file layer: every document, the basic settings, the catalogue and the
// auto-send files are read and written through it, key by key, in place.
//
// A bare file name denotes the file in the program's settings directory (the
// Windows directory of the original platform). Files are Shift-JIS on disk, or
// UTF-8 or UTF-16 as editors save them, and each keeps its encoding (FileEncoding.h);
// the routines take and return Unicode. Each read sees the file as it is on disk now: a
// parse is reused only while the file's identity, size and modification time stay
// the same. Each write is atomic and holds an advisory lock for its
// read-modify-write, so two running copies never lose each other's changes.
class ProfileStore
{
public:
    // `settingsDirectory` is where bare names live; `installedCatalogue` the
    // catalogue used when the current directory has none.
    ProfileStore(QString settingsDirectory, QString installedCatalogue);
    ~ProfileStore();
    ProfileStore(const ProfileStore &) = delete;
    ProfileStore &operator=(const ProfileStore &) = delete;

    QString ReadProfileText(const QString &file, const QString &section, const QString &key,
                            const QString &defaultValue, int limit) const;
    qint16 ReadProfileNumber(const QString &file, const QString &section, const QString &key,
                             const QString &defaultValue, int limit) const;
    // Whether ReadProfileText with `limit` returns the value of the key whole.
    // Blanks that the read trims count for nothing.
    TextFit ProfileTextFit(const QString &file, const QString &section, const QString &key,
                           int limit) const;

    // 0 on success; -1 when the file cannot be written, reported through the
    // error reporter and leaving the old file as it was.
    int WriteProfileValue(const QString &file, const QString &section, const QString &key,
                          const QString &value);
    int WriteProfileValue(const QString &file, const QString &section, const QString &key,
                          int value);

    // The value carried is read with `limit`: keys whose values may be longer than
    // 79 bytes are moved with their own read limit, so they arrive whole. Between
    // files of different encodings the value is converted; one that the target
    // cannot hold is refused and reported, naming the character, and fails the
    // transaction it is written in, so nothing of it is written.
    int CopyProfileKey(const QString &sourceFile, const QString &targetFile, const QString &section,
                       const QString &key, int limit = TextLimit);
    int MoveProfileKey(const QString &fromSection, const QString &toSection, const QString &key,
                       const QString &file, int limit = TextLimit);
    // The same move, where a key the from-section lacks arrives as `defaultValue`.
    int MoveProfileKey(const QString &fromSection, const QString &toSection, const QString &key,
                       const QString &file, const QString &defaultValue, int limit = TextLimit);
    int RenameProfileKey(const QString &section, const QString &fromKey, const QString &toKey,
                         const QString &file, int limit = TextLimit);

    // Whether the section holds the key; a key with an empty value is there.
    bool HasProfileKey(const QString &file, const QString &section, const QString &key) const;
    bool HasProfileSection(const QString &file, const QString &section) const;
    // Copies one value between any two keys of any two files: read with
    // `defaultValue` and `limit`, trimmed, written to the target (converted and
    // refused as CopyProfileKey does). Between encodings, a value with bytes that
    // are no character of the source's encoding is refused too, never turned
    // into U+FFFD. A refusal names the source key after what `origin` gives
    // (what holds the value in the source, such as its destination) when it is
    // given, else the target key; it is asked only for a refusal.
    int CopyProfileValue(const QString &sourceFile, const QString &sourceSection,
                         const QString &sourceKey, const QString &targetFile,
                         const QString &targetSection, const QString &targetKey,
                         const QString &defaultValue, int limit = TextLimit,
                         const std::function<QString()> &origin = {});

    // The encoding of a file as it is now; Shift-JIS for a file that does not exist,
    // which is how the first write creates it.
    FileEncoding Encoding(const QString &file) const;

    // Why a file about to be opened as a document cannot be used as one, said at
    // once rather than at its first change: it cannot be read (with the system's
    // reason), its encoding cannot be decided (it is then read but never
    // written), or its folder cannot be written (with the system's reason), where
    // every change needs a temporary file. Empty when it can be read and written
    // in its own encoding; a missing file is a new one.
    QString OpenProblem(const QString &file) const;

    // The current directory's "LinkCons.DAT" when there is one, else the installed one.
    QString CatalogueFilePath() const;

    // The path a file name denotes (bare names in the settings directory).
    QString ResolvePath(const QString &file) const;
    QString SettingsDirectory() const { return m_settingsDirectory; }

    // Receives the description of every failed write, once no lock is held any
    // more, so that another running copy never waits on a message box.
    void SetErrorReporter(std::function<void(const QString &)> reporter);
    // Shows a failure of an operation on the files through the same reporter.
    void ReportError(const QString &text);

    // How long a write waits for another process's lock on its directory before
    // it fails and is reported (DefaultLockWait unless a test shortens it).
    static constexpr std::chrono::milliseconds DefaultLockWait{5000};
    void SetLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

private:
    friend class ProfileTransaction;
    friend class ProfileReadScope;

    struct Cached
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        std::shared_ptr<ProfileDocument> document;
    };
    struct OpenTransaction
    {
        std::string path;
        std::unique_ptr<DirectoryLock> lock;
        std::shared_ptr<ProfileDocument> document;
        int depth = 0;
        bool aborted = false;
        bool readOnly = false; // a source read whole: no lock, nothing written
    };

    std::string target(const QString &file) const;
    OpenTransaction *openTransaction(const QString &file) const;
    void forgetRecentNames();
    // The document as on disk now; nullptr when the file exists but cannot be read.
    std::shared_ptr<ProfileDocument> load(const std::string &path) const;
    const ProfileDocument *current(const std::string &path,
                                   std::shared_ptr<const ProfileDocument> &holder) const;
    // What reads of a file see: its open transaction's document, or the file now.
    const ProfileDocument &document(const QString &file,
                                    std::shared_ptr<const ProfileDocument> &holder) const;
    // A value's bytes as held into `out`: cut at a NUL and to the limit.
    void readRaw(const ProfileDocument &document, const ProfileDocument::Name &section,
                 const ProfileDocument::Name &key, const QString &defaultValue, int limit,
                 std::string &out) const;
    // Names and value as the file's document holds them.
    int writeRaw(const QString &file, const ProfileDocument::Name &section,
                 const ProfileDocument::Name &key, std::string_view value);
    // Writes `text`, or else `held` as a file of encoding `from` holds it, in the
    // target's own encoding. `names` may give the section and key names as a file
    // of encoding `from` holds them, when a copy writes under the names it read.
    struct HeldNames
    {
        const ProfileDocument::Name *Section = nullptr;
        const ProfileDocument::Name *Key = nullptr;
    };
    // Where a copied value comes from, named in a refusal: what `Prefix` gives
    // (none for the target key), then its section and key in the source.
    struct Origin
    {
        const std::function<QString()> *Prefix = nullptr;
        const QString *Section = nullptr;
        const QString *Key = nullptr;
    };
    int writeValue(const QString &file, const QString &section, const QString &key,
                   const QString *text, std::string_view held, FileEncoding from, HeldNames names,
                   Origin origin);
    int beginTransaction(const QString &file, const std::string &path, bool readOnly);
    int endTransaction(const std::string &path, bool commit);
    // Reports are kept while a transaction (and so a lock) is open and given to
    // the reporter when the last one has ended.
    void report(const std::string &path, const std::string &why);
    void reportUnreadable(const std::string &path, int error);
    void reportUnreadable(const std::string &path, const QString &why);
    void deliverReports();

    QString m_settingsDirectory;
    QString m_installedCatalogue;
    std::function<void(const QString &)> m_reporter;
    std::vector<QString> m_reports;
    std::chrono::milliseconds m_lockWait = DefaultLockWait;
    mutable std::map<std::string, Cached> m_cache;
    std::map<std::string, OpenTransaction> m_transactions;
    // File names as callers spell them -> their open transaction, so the many
    // calls inside a transaction skip resolving the path again.
    std::map<QString, OpenTransaction *> m_transactionNames;
    struct RecentName
    {
        QString name;
        OpenTransaction *open = nullptr;
    };
    // The last two names openTransaction() looked up, with what it found.
    mutable RecentName m_recentNames[2];
    mutable unsigned m_recentNext = 0;
    std::string m_moving; // the value a copy or move carries, reused
    // Section names as a file of one encoding spells them, for the two sections
    // used last: copies and moves work on many keys of one section, or of a pair,
    // in a row under the same name objects. The one returned stays valid until
    // two other sections have been asked for.
    const ProfileDocument::Name &sectionName(const QString &section, FileEncoding encoding);
    struct SectionName
    {
        QString text;
        FileEncoding encoding = FileEncoding::ShiftJis;
        std::optional<ProfileDocument::Name> name;
    };
    SectionName m_sectionNames[2];
    unsigned m_sectionLastUsed = 0;
    // Open read scopes, and what they have read: files by the names callers
    // gave, and the catalogue's path once found.
    mutable int m_readScopes = 0;
    mutable std::map<QString, std::shared_ptr<const ProfileDocument>> m_scopeFiles;
    mutable QString m_scopeCatalogue;
};

// Many reads as of one moment: inside the scope each file is resolved and read
// once, and the catalogue's path found once, so a run of reads costs one look at
// the disk and sees one state of every file. A write made inside the scope is
// seen by the reads after it. Scopes nest.
class ProfileReadScope
{
public:
    explicit ProfileReadScope(const ProfileStore &store);
    ~ProfileReadScope();
    ProfileReadScope(const ProfileReadScope &) = delete;
    ProfileReadScope &operator=(const ProfileReadScope &) = delete;

private:
    const ProfileStore &m_store;
};

// Many writes to one file as one atomic write: inside the scope, reads and writes
// of that file work on a private copy; commit() writes it once, and a scope left
// without commit() leaves the file untouched. The file stays locked meanwhile.
// Transactions on the same file nest; the outermost one writes.
//
// A reading transaction (a copy's source) holds the file as read once, whole,
// and takes no lock: the writes of others replace the file atomically, so it
// never waits for them. It writes nothing, and fails to begin, reported as a
// failure to read, when the file cannot be read or its encoding decided.
class ProfileTransaction
{
public:
    enum class Access : std::uint8_t { Write, Read };
    ProfileTransaction(ProfileStore &store, const QString &file, Access access = Access::Write);
    ~ProfileTransaction();
    ProfileTransaction(const ProfileTransaction &) = delete;
    ProfileTransaction &operator=(const ProfileTransaction &) = delete;

    // 0 when the changes are on disk (or handed to the enclosing transaction), -1
    // when they could not be written (reported) or the file could not be read.
    int commit();
    // False when the file could not be read (a missing file can) or locked as the
    // scope began: the failure has been reported and commit() writes nothing.
    bool began() const;

private:
    friend class ProfileStore;
    ProfileStore &m_store;
    std::string m_path;
    ProfileStore::OpenTransaction *m_enclosing = nullptr; // when nested in one by the same name
    bool m_open = false;
};

} // namespace calllink
