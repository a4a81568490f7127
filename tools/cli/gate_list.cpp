#include "gate_list.h"

#include <charconv>
#include <sstream>

#include "checks.h"
#include "gate/kinds.h"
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

namespace {

// How often: a number with ms, s or min ("5s", "500ms", "2min"), from 1 ms to a day.
std::optional<int64_t> ParseEvery(const std::string& text) {
    int64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc() || count <= 0) return std::nullopt;
    const std::string unit(end, text.data() + text.size());
    const int64_t scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "min" ? 60000 : 0;
    if (scale == 0 || count > 86400000 / scale) return std::nullopt;
    return count * scale;
}

std::optional<std::string> TakeKey(const std::string& key, const std::string& value,
                                   GateEntry& entry) {
    if (value.empty()) return key + "= without a value";
    if (key == "name" && entry.name.empty()) {
        entry.name = value;
    } else if (key == "unit" && entry.unit.empty()) {
        entry.unit = value;
    } else if (key == "device" && entry.device.empty()) {
        entry.device = value;
    } else if (key == "deadband" && entry.deadband < 0) {
        double band = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), band);
        if (error != std::errc() || end != value.data() + value.size() || !(band >= 0) ||
            band > 1e30)
            return "deadband=" + Shown(value) + ": a number 0 or above";
        entry.deadband = band;
    } else if (key == "every" && entry.everyMs == 0) {
        const auto every = ParseEvery(value);
        if (!every)
            return "every=" + Shown(value) + ": a time such as 500ms, 5s or 2min, at most a day";
        entry.everyMs = *every;
    } else if (key == "name" || key == "unit" || key == "device" || key == "deadband" ||
               key == "every") {
        return key + "= given twice";
    } else {
        return "\"" + Shown(key) + "=\" is no key (name, unit, deadband, every, device)";
    }
    return std::nullopt;
}

}  // namespace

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
        GateEntry entry;
        entry.address = address;
        entry.line = number;
        if (auto problem = AddressProblem(address)) return where + *problem;
        std::string word;
        bool typed = false;
        while (words >> word) {
            if (const size_t equals = word.find('='); equals != std::string::npos) {
                if (auto problem = TakeKey(word.substr(0, equals), word.substr(equals + 1), entry))
                    return where + *problem;
                continue;
            }
            if (word == "rw" && !entry.writable) {
                entry.writable = true;
                continue;
            }
            int32_t type = 0;
            const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), type);
            if (typed || entry.writable || !entry.name.empty() || !entry.unit.empty() ||
                entry.deadband >= 0 || entry.everyMs > 0 || !entry.device.empty() ||
                error != std::errc() || end != word.data() + word.size())
                return where + "\"" + Shown(word) +
                       "\" is no host data type (0, 3, 4, 6, 7), rw or key=value";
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
        if (entry.deadband >= 0 && entry.hostType != HostFloat && entry.hostType != HostInteger)
            return where + "deadband= is for a float or integer gate";
        gates.push_back(entry);
    }
    if (gates.empty()) return path + ": no gate in the list";
    return std::nullopt;
}

}  // namespace zeloe::cli
