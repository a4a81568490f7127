#include "gate_list.h"

#include <charconv>
#include <sstream>

#include "checks.h"
#include "shown.h"
#include "text_file.h"
#include "values.h"

namespace zeloe::cli {

std::string PlainText(const std::string& content) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(content[i]); };
    if (content.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return content.substr(3);
    const bool little = content.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = content.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (!little && !big) return content;
    std::string text;
    for (size_t i = 2; i + 1 < content.size(); i += 2) {
        const unsigned unit = little ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
        text += unit < 128 ? static_cast<char>(unit) : '?';
    }
    return text;
}

std::optional<std::string> ReadGateList(const std::string& path, std::vector<GateEntry>& gates) {
    std::string content;
    if (auto problem = tools::ReadRegularFile(path, kMaxGateListBytes, content)) return problem;
    int number = 0;
    for (std::string line : tools::SplitLines(PlainText(content))) {
        ++number;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // A comment begins with # at the start of a line or after a blank: a # inside a word
        // is part of it, and an address holding one is checked as it is, not cut short.
        for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1)) {
            if (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t') {
                line.resize(at);
                break;
            }
        }
        std::istringstream words(line);
        std::string address;
        if (!(words >> address)) continue;
        GateEntry entry{address, 0, false, number};
        if (auto problem = AddressProblem(address)) return where + *problem;
        std::string word;
        bool typed = false;
        while (words >> word) {
            if (word == "rw" && !entry.writable) {
                entry.writable = true;
                continue;
            }
            int32_t type = 0;
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), type);
            if (typed || entry.writable || error != std::errc() || end != word.data() + word.size())
                return where + "\"" + Shown(word) + "\" is no host data type (0, 3, 4, 6, 7) or rw";
            if (auto problem = HostTypeProblem(type)) return where + *problem;
            entry.hostType = type;
            typed = true;
        }
        if (!typed) {
            const auto byLetter = HostTypeForAddress(address);
            if (!byLetter)
                return where + "unknown type letter in " + Shown(address) +
                       "; give a host data type";
            entry.hostType = *byLetter;
        }
        gates.push_back(entry);
    }
    if (gates.empty()) return path + ": no gate in the list";
    return std::nullopt;
}

}  // namespace zeloe::cli
