#pragma once

#include "core/platform/FileEncoding.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace calllink {

// One INI file held as its own bytes, read and edited the way the Windows profile
// functions do it: names match without regard to ASCII case, the first of a
// duplicated section or key wins, and an edit touches only the line of its key so
// every other byte (comments, spacing, odd bytes) is written back unchanged.
//
// The file's encoding is decided once, from its whole content (FileEncoding.h); the
// text is held as Shift-JIS or as UTF-8 (names and values too) and written back
// in the file's own encoding, its byte-order mark and every unchanged byte kept.
// An empty document is a new Shift-JIS file.
//
// Lines refer into the file's original bytes; only edited or added lines hold text
// of their own, so parsing and copying a large file allocate little.
class ProfileDocument
{
public:
    // A section or key name as the caller spells it and as it is matched, held as
    // the document holds its text.
    struct Name
    {
        explicit Name(std::string_view name, FileEncoding encoding = FileEncoding::ShiftJis)
            : spelled(name), folded(fold(name, encoding)), hash(hashOf(folded))
        {
        }
        Name(std::string_view spelledName, std::string_view foldedName, std::uint32_t foldedHash)
            : spelled(spelledName), folded(foldedName), hash(foldedHash)
        {
        }
        std::string spelled;
        std::string folded;
        std::uint32_t hash;
    };

    ProfileDocument() = default;
    explicit ProfileDocument(std::string bytes);

    // The value of a key: blanks around it removed and one matching pair of
    // quotes stripped. nullopt when the section or the key is missing.
    std::optional<std::string_view> value(const Name &section, const Name &key) const;
    bool hasSection(const Name &section) const { return findSection(section) != nullptr; }

    // Sets a key, creating its section and the key as needed.
    void setValue(const Name &section, const Name &key, std::string_view value);

    // The file's bytes, in its own encoding.
    std::string serialize() const;
    FileEncoding encoding() const { return m_encoding; }
    // False when the bytes read as Shift-JIS and as UTF-8 equally badly: the text
    // is held as Shift-JIS for reading, and the file must not be written.
    bool encodingDecided() const { return m_encodingDecided; }

    // ASCII-only case folding that leaves the trail bytes of Shift-JIS double-byte
    // characters alone (no byte of a UTF-8 sequence is ASCII).
    static std::string fold(std::string_view name, FileEncoding encoding);
    static std::uint32_t hashOf(std::string_view folded);
    static constexpr std::uint32_t HashBasis = 2166136261u; // FNV-1a
    static constexpr std::uint32_t hashStep(std::uint32_t h, char c)
    {
        return (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }

private:
    enum class Eol : std::uint8_t { None, CrLf, Lf, Cr };
    struct Line
    {
        std::uint32_t offset = 0; // into the original bytes, or into m_edits when edited
        std::uint32_t length = 0;
        bool edited = false;
        Eol eol = Eol::None;
    };
    // Keys are found by a binary search on their hash, which spares comparing the
    // long common beginnings of names such as "MessageCode12".
    struct KeyEntry
    {
        std::uint32_t hash;
        std::string folded;
        std::uint32_t line; // first line with the key
    };
    using KeyIndex = std::vector<KeyEntry>;
    struct Section
    {
        std::vector<Line> lines; // lines[0] is the header, except in the preamble
        // keys[0, sortedKeys) sorted by hash, then folded name; the few after them,
        // added since, in the order they were added.
        KeyIndex keys;
        std::uint32_t sortedKeys = 0;
        std::uint32_t lastKeyLine = 0; // meaningful when keys is not empty
    };

    std::string_view text(const Line &line) const;
    // The first section of a name, or nullptr. Moves alternate between two
    // sections, so the last two lookups are remembered.
    const Section *findSection(const Name &name) const;
    Section *findSection(const Name &name)
    {
        return const_cast<Section *>(std::as_const(*this).findSection(name));
    }
    // A line whose text is `parts` joined, kept in m_edits.
    Line newLine(std::initializer_list<std::string_view> parts);
    static std::string_view eolText(Eol eol);

    std::shared_ptr<const std::string> m_bytes;
    std::string m_edits;             // the texts of edited and added lines, one after another
    std::vector<Section> m_sections; // [0]: the lines before the first header
    std::unordered_map<std::string, std::size_t> m_index; // folded name -> first section
    struct RecentSection
    {
        std::string folded;
        std::uint32_t hash = 0;
        std::size_t index = 0; // 0: none (the preamble is never a named section)
    };
    mutable RecentSection m_recent[2];
    mutable unsigned m_recentNext = 0;
    Eol m_eol = Eol::CrLf;
    FileEncoding m_encoding = FileEncoding::ShiftJis;
    bool m_encodingDecided = true;
    std::string m_oddByte; // the odd last byte of a UTF-16 file
};

} // namespace calllink
