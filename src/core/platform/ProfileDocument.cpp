#include "core/platform/ProfileDocument.h"

#include "core/platform/ShiftJis.h"

#include <algorithm>

namespace calllink {

namespace {

constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Position of `c` in `s`, stepping over Shift-JIS double-byte characters (whose
// trail byte may equal "]"); in UTF-8 no byte of a sequence is ASCII.
std::size_t findSingleByte(std::string_view s, char c, bool doubleByte)
{
    if (!doubleByte)
        return s.find(c);
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c)
            return i;
        if (sjis::isLeadByte(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return std::string_view::npos;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> headerName(std::string_view line, bool doubleByte)
{
    line = trimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    return trimBlanks(line.substr(0, findSingleByte(line, ']', doubleByte)));
}

// The key name of a key line ("key=value"), or nullopt for comments, blank lines,
// headers and lines without "=".
std::optional<std::string_view> keyName(std::string_view line, bool doubleByte)
{
    line = trimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const std::size_t eq = findSingleByte(line, '=', doubleByte);
    if (eq == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = trimBlanks(line.substr(0, eq));
    if (key.empty())
        return std::nullopt;
    return key;
}

std::string_view valueOf(std::string_view line, bool doubleByte)
{
    std::string_view v = trimBlanks(line.substr(findSingleByte(line, '=', doubleByte) + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

template <typename Entry>
bool keyBefore(const Entry &entry, std::uint32_t hash, const std::string &folded)
{
    return entry.hash != hash ? entry.hash < hash : entry.folded < folded;
}

// A key among the first `sorted` entries by a binary search, else among the few
// added since.
template <typename Index>
auto findKey(Index &keys, std::size_t sorted, const ProfileDocument::Name &key)
{
    const auto sortedEnd = keys.begin() + static_cast<std::ptrdiff_t>(sorted);
    const auto it = std::lower_bound(keys.begin(), sortedEnd, key,
                                     [](const auto &e, const ProfileDocument::Name &k) {
                                         return keyBefore(e, k.hash, k.folded);
                                     });
    if (it != sortedEnd && it->hash == key.hash && it->folded == key.folded)
        return it;
    for (auto added = sortedEnd; added != keys.end(); ++added)
        if (added->hash == key.hash && added->folded == key.folded)
            return added;
    return keys.end();
}

// How many keys added to a section wait unsorted before they are merged into its
// sorted index: a section built key by key then shifts the index at every few
// keys, not at every key.
constexpr std::size_t UnsortedKeyLimit = 16;

} // namespace

std::uint32_t ProfileDocument::hashOf(std::string_view folded)
{
    std::uint32_t h = HashBasis;
    for (const char c : folded)
        h = hashStep(h, c);
    return h;
}

std::string ProfileDocument::fold(std::string_view name, FileEncoding encoding)
{
    const bool doubleByte = !HeldAsUtf8(encoding);
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (doubleByte && sjis::isLeadByte(c))
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view ProfileDocument::eolText(Eol eol)
{
    switch (eol) {
    case Eol::CrLf:
        return "\r\n";
    case Eol::Lf:
        return "\n";
    case Eol::Cr:
        return "\r";
    case Eol::None:
        break;
    }
    return {};
}

std::string_view ProfileDocument::text(const Line &line) const
{
    return std::string_view(line.edited ? m_edits : *m_bytes).substr(line.offset, line.length);
}

ProfileDocument::Line ProfileDocument::newLine(std::initializer_list<std::string_view> parts)
{
    Line line;
    line.offset = static_cast<std::uint32_t>(m_edits.size());
    for (const std::string_view part : parts)
        m_edits.append(part);
    line.length = static_cast<std::uint32_t>(m_edits.size() - line.offset);
    line.edited = true;
    line.eol = m_eol;
    return line;
}

ProfileDocument::ProfileDocument(std::string bytes)
{
    const EncodingJudgement judged = JudgeEncoding(bytes);
    m_encoding = judged.Encoding;
    m_encodingDecided = judged.Decided;
    m_bytes =
        std::make_shared<const std::string>(HeldText(std::move(bytes), m_encoding, m_oddByte));
    const bool doubleByte = !HeldAsUtf8(m_encoding);
    const std::string_view all(*m_bytes);
    m_sections.emplace_back();
    bool eolSeen = false;
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t end = pos;
        while (end < all.size() && all[end] != '\r' && all[end] != '\n')
            ++end;
        Line line;
        line.offset = static_cast<std::uint32_t>(pos);
        line.length = static_cast<std::uint32_t>(end - pos);
        std::size_t next = end;
        if (next < all.size()) {
            if (all[next] == '\n') {
                line.eol = Eol::Lf;
            } else if (next + 1 < all.size() && all[next + 1] == '\n') {
                line.eol = Eol::CrLf;
                ++next;
            } else {
                line.eol = Eol::Cr;
            }
            ++next;
            if (!eolSeen) {
                m_eol = line.eol;
                eolSeen = true;
            }
        }
        const std::string_view lineText = all.substr(pos, end - pos);
        if (const auto name = headerName(lineText, doubleByte)) {
            m_index.try_emplace(fold(*name, m_encoding), m_sections.size());
            m_sections.emplace_back();
            m_sections.back().lines.push_back(line);
        } else {
            Section &section = m_sections.back();
            section.lines.push_back(line);
            if (m_sections.size() > 1) {
                if (const auto key = keyName(lineText, doubleByte)) {
                    section.lastKeyLine = static_cast<std::uint32_t>(section.lines.size() - 1);
                    std::string folded = fold(*key, m_encoding);
                    const std::uint32_t hash = hashOf(folded);
                    section.keys.push_back({hash, std::move(folded), section.lastKeyLine});
                }
            }
        }
        pos = next;
    }
    // Sorted for lookup (by name, then line); of duplicated keys the first line stays.
    for (Section &section : m_sections) {
        std::sort(section.keys.begin(), section.keys.end(), [](const auto &a, const auto &b) {
            return a.hash != b.hash       ? a.hash < b.hash
                   : a.folded != b.folded ? a.folded < b.folded
                                          : a.line < b.line;
        });
        section.keys.erase(std::unique(section.keys.begin(), section.keys.end(),
                                       [](const auto &a, const auto &b) {
                                           return a.hash == b.hash && a.folded == b.folded;
                                       }),
                           section.keys.end());
        section.sortedKeys = static_cast<std::uint32_t>(section.keys.size());
    }
}

const ProfileDocument::Section *ProfileDocument::findSection(const Name &name) const
{
    for (const RecentSection &r : m_recent)
        if (r.index != 0 && r.hash == name.hash && r.folded == name.folded)
            return &m_sections[r.index];
    const auto s = m_index.find(name.folded);
    if (s == m_index.end())
        return nullptr;
    m_recent[m_recentNext++ % 2] = {name.folded, name.hash, s->second};
    return &m_sections[s->second];
}

std::optional<std::string_view> ProfileDocument::value(const Name &section, const Name &key) const
{
    const Section *found = findSection(section);
    if (!found)
        return std::nullopt;
    const Section &sec = *found;
    const auto k = findKey(sec.keys, sec.sortedKeys, key);
    if (k == sec.keys.end())
        return std::nullopt;
    return valueOf(text(sec.lines[k->line]), !HeldAsUtf8(m_encoding));
}

void ProfileDocument::setValue(const Name &section, const Name &key, std::string_view value)
{
    Section *found = findSection(section);
    if (!found) {
        // A new section goes to the end of the file, on a line of its own.
        for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it) {
            if (!it->lines.empty()) {
                if (it->lines.back().eol == Eol::None)
                    it->lines.back().eol = m_eol;
                break;
            }
        }
        Section sec;
        sec.lines.push_back(newLine({"[", section.spelled, "]"}));
        sec.lines.push_back(newLine({key.spelled, "=", value}));
        sec.keys.push_back({key.hash, key.folded, 1});
        sec.lastKeyLine = 1;
        m_index.emplace(section.folded, m_sections.size());
        m_sections.push_back(std::move(sec));
        return;
    }
    Section &sec = *found;
    if (const auto k = findKey(sec.keys, sec.sortedKeys, key); k != sec.keys.end()) {
        // Keep the key as the file spells it; the line keeps its own line end.
        Line &old = sec.lines[k->line];
        if (old.edited) {
            // Written before: its own text is "key=value" (no trail byte is "=",
            // so the first one ends the key); the new text follows the old one.
            const std::size_t keyAndEquals = text(old).find('=') + 1;
            const std::size_t offset = m_edits.size();
            m_edits.append(m_edits, old.offset, keyAndEquals).append(value);
            old.offset = static_cast<std::uint32_t>(offset);
            old.length = static_cast<std::uint32_t>(m_edits.size() - offset);
            return;
        }
        const Eol eol = old.eol;
        old = newLine({*keyName(text(old), !HeldAsUtf8(m_encoding)), "=", value});
        old.eol = eol;
        return;
    }
    // A new key goes right after the last key line of its section (or its header).
    const std::uint32_t at = sec.keys.empty() ? 1 : sec.lastKeyLine + 1;
    if (sec.lines[at - 1].eol == Eol::None)
        sec.lines[at - 1].eol = m_eol;
    sec.lines.insert(sec.lines.begin() + at, newLine({key.spelled, "=", value}));
    // Only non-key lines follow the insertion point, so no indexed line moves.
    sec.keys.push_back(KeyEntry{key.hash, key.folded, at});
    sec.lastKeyLine = at;
    if (sec.keys.size() - sec.sortedKeys > UnsortedKeyLimit) {
        const auto order = [](const KeyEntry &a, const KeyEntry &b) {
            return keyBefore(a, b.hash, b.folded);
        };
        const auto added = sec.keys.begin() + static_cast<std::ptrdiff_t>(sec.sortedKeys);
        std::sort(added, sec.keys.end(), order);
        std::inplace_merge(sec.keys.begin(), added, sec.keys.end(), order);
        sec.sortedKeys = static_cast<std::uint32_t>(sec.keys.size());
    }
}

std::string ProfileDocument::serialize() const
{
    std::size_t total = 0;
    for (const Section &sec : m_sections)
        for (const Line &line : sec.lines)
            total += text(line).size() + eolText(line.eol).size();
    std::string out;
    out.reserve(total);
    for (const Section &sec : m_sections)
        for (const Line &line : sec.lines) {
            out += text(line);
            out += eolText(line.eol);
        }
    return FileBytes(std::move(out), m_encoding, m_oddByte);
}

} // namespace calllink
