#include "platform/ProfileDocument.h"

#include "platform/ShiftJis.h"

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

// Position of `c` in `s`, stepping over double-byte characters (whose trail byte
// may equal "]" or "=").
std::size_t findSingleByte(std::string_view s, char c)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == c)
            return i;
        if (sjis::isLeadByte(static_cast<unsigned char>(s[i])))
            ++i;
    }
    return std::string_view::npos;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> headerName(std::string_view line)
{
    line = trimBlanks(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    const std::size_t close = findSingleByte(line, ']');
    return trimBlanks(line.substr(0, close));
}

// The key name of a key line ("key=value"), or nullopt for comments, blank lines,
// headers and lines without "=".
std::optional<std::string_view> keyName(std::string_view line)
{
    line = trimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const std::size_t eq = findSingleByte(line, '=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    const std::string_view key = trimBlanks(line.substr(0, eq));
    if (key.empty())
        return std::nullopt;
    return key;
}

std::string_view valueOf(std::string_view line)
{
    std::string_view v = trimBlanks(line.substr(findSingleByte(line, '=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::string ProfileDocument::fold(std::string_view name)
{
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (sjis::isLeadByte(c))
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

ProfileDocument::ProfileDocument(std::string_view bytes)
{
    m_sections.emplace_back();
    bool eolSeen = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t end = pos;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        std::size_t next = end;
        if (next < bytes.size())
            next +=
                (bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n') ? 2 : 1;
        Line line{std::string(bytes.substr(pos, end - pos)),
                  std::string(bytes.substr(end, next - end))};
        if (!eolSeen && !line.eol.empty()) {
            m_eol = line.eol;
            eolSeen = true;
        }
        if (const auto name = headerName(line.text)) {
            std::string folded = fold(*name);
            m_index.try_emplace(std::move(folded), m_sections.size());
            m_sections.emplace_back();
            m_sections.back().lines.push_back(std::move(line));
        } else {
            Section &section = m_sections.back();
            section.lines.push_back(std::move(line));
            if (m_sections.size() > 1)
                indexLine(section, section.lines.size() - 1);
        }
        pos = next;
    }
}

void ProfileDocument::indexLine(Section &section, std::size_t lineIndex)
{
    if (const auto key = keyName(section.lines[lineIndex].text)) {
        section.keys.try_emplace(fold(*key), lineIndex);
        section.lastKeyLine = lineIndex;
    }
}

std::optional<std::string_view> ProfileDocument::value(std::string_view section,
                                                       std::string_view key) const
{
    const auto s = m_index.find(fold(section));
    if (s == m_index.end())
        return std::nullopt;
    const Section &sec = m_sections[s->second];
    const auto k = sec.keys.find(fold(key));
    if (k == sec.keys.end())
        return std::nullopt;
    return valueOf(sec.lines[k->second].text);
}

ProfileDocument::Line *ProfileDocument::lastLine()
{
    for (auto it = m_sections.rbegin(); it != m_sections.rend(); ++it)
        if (!it->lines.empty())
            return &it->lines.back();
    return nullptr;
}

void ProfileDocument::setValue(std::string_view section, std::string_view key,
                               std::string_view value)
{
    const auto s = m_index.find(fold(section));
    if (s == m_index.end()) {
        // A new section goes to the end of the file, on a line of its own.
        if (Line *last = lastLine(); last && last->eol.empty())
            last->eol = m_eol;
        Section sec;
        sec.lines.push_back({"[" + std::string(section) + "]", m_eol});
        sec.lines.push_back({std::string(key) + "=" + std::string(value), m_eol});
        sec.keys.emplace(fold(key), 1);
        sec.lastKeyLine = 1;
        m_index.emplace(fold(section), m_sections.size());
        m_sections.push_back(std::move(sec));
        return;
    }
    Section &sec = m_sections[s->second];
    const std::string foldedKey = fold(key);
    if (const auto k = sec.keys.find(foldedKey); k != sec.keys.end()) {
        // Keep the key as the file spells it.
        Line &line = sec.lines[k->second];
        line.text = std::string(*keyName(line.text)) + "=" + std::string(value);
        return;
    }
    // A new key goes right after the last key line of its section (or its header).
    const std::size_t at = sec.keys.empty() ? 1 : sec.lastKeyLine + 1;
    if (sec.lines[at - 1].eol.empty())
        sec.lines[at - 1].eol = m_eol;
    sec.lines.insert(sec.lines.begin() + static_cast<std::ptrdiff_t>(at),
                     Line{std::string(key) + "=" + std::string(value), m_eol});
    // Only non-key lines follow the insertion point, so no indexed line moves.
    sec.keys.emplace(foldedKey, at);
    sec.lastKeyLine = at;
}

std::string ProfileDocument::serialize() const
{
    std::size_t total = 0;
    for (const Section &sec : m_sections)
        for (const Line &line : sec.lines)
            total += line.text.size() + line.eol.size();
    std::string out;
    out.reserve(total);
    for (const Section &sec : m_sections)
        for (const Line &line : sec.lines) {
            out += line.text;
            out += line.eol;
        }
    return out;
}

} // namespace calllink
