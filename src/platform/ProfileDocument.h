#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace calllink {

// One INI file held as its own bytes, read and edited the way the Windows profile
// functions do it: names match without regard to ASCII case, the first of a
// duplicated section or key wins, and an edit touches only the line of its key so
// every other byte (comments, spacing, odd bytes) is written back unchanged.
class ProfileDocument
{
public:
    ProfileDocument() = default;
    explicit ProfileDocument(std::string_view bytes);

    // The value of a key: blanks around it removed and one matching pair of
    // quotes stripped. nullopt when the section or the key is missing.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;

    // Sets a key, creating its section and the key as needed.
    void setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string serialize() const;

    // ASCII-only case folding that leaves the trail bytes of double-byte characters alone.
    static std::string fold(std::string_view name);

private:
    struct Line
    {
        std::string text; // without its line end
        std::string eol;  // "\r\n", "\n", "\r" or empty on an unterminated last line
    };
    struct Section
    {
        std::vector<Line> lines; // lines[0] is the header, except in the preamble
        std::unordered_map<std::string, std::size_t> keys; // folded key -> first line
        std::size_t lastKeyLine = 0;
    };

    void indexLine(Section &section, std::size_t lineIndex);
    Line *lastLine();

    std::vector<Section> m_sections;                      // [0]: the lines before the first header
    std::unordered_map<std::string, std::size_t> m_index; // folded name -> first section
    std::string m_eol = "\r\n";
};

} // namespace calllink
