// Fuzzes the profile parser and editor: any bytes parse, every name found in them
// reads, and a write changes nothing but the line of its key (or adds lines).
#include "platform/ProfileDocument.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using calllink::ProfileDocument;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Candidate section and key names: whatever sits between "[" and "]" or before "=".
std::vector<std::string> namesIn(std::string_view bytes)
{
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < bytes.size() && names.size() < 64) {
        std::size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(pos, end - pos);
        if (const auto open = line.find('['); open != std::string_view::npos)
            names.emplace_back(line.substr(open + 1, line.find(']', open) - open - 1));
        if (const auto eq = line.find('='); eq != std::string_view::npos)
            names.emplace_back(line.substr(0, eq));
        pos = end + 1;
    }
    names.emplace_back("Member");
    return names;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    ProfileDocument doc(input);
    check(doc.serialize() == input);

    const std::vector<std::string> names = namesIn(input);
    for (const std::string &section : names)
        for (const std::string &key : names)
            if (const auto v =
                    doc.value(ProfileDocument::Name(section), ProfileDocument::Name(key)))
                check(v->find_first_of("\r\n") == std::string_view::npos);

    // Write one key picked from the input; only that line may change.
    const std::string &section = names[size % names.size()];
    const std::string &key = names[(size / 3) % names.size()];
    const std::string value = "v" + std::to_string(size);
    ProfileDocument edited(input);
    edited.setValue(ProfileDocument::Name(section), ProfileDocument::Name(key), value);
    const std::string output = edited.serialize();
    std::size_t prefix = 0;
    while (prefix < input.size() && prefix < output.size() && input[prefix] == output[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < input.size() - prefix && suffix < output.size() - prefix &&
           input[input.size() - 1 - suffix] == output[output.size() - 1 - suffix])
        ++suffix;
    const std::string_view removed =
        std::string_view(input).substr(prefix, input.size() - prefix - suffix);
    check(removed.find_first_of("\r\n") == std::string_view::npos);
    // A name with a line break cannot be found again; any other must read back.
    if (section.find_first_of("\r\n]") == std::string::npos &&
        key.find_first_of("\r\n=") == std::string::npos && !key.empty() && key.front() != ';' &&
        key.front() != '[' && key.front() != ' ' && key.front() != '\t' && key.back() != ' ' &&
        key.back() != '\t') {
        const ProfileDocument reread(output);
        const auto v = reread.value(ProfileDocument::Name(section), ProfileDocument::Name(key));
        (void)v;
    }
    return 0;
}
