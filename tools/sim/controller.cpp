#include "controller.h"

#include "gate/kinds.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace zeloe::sim {
namespace {

constexpr uint8_t kOk = 0;
constexpr uint8_t kError = 1;
constexpr uint8_t kUnknownCommand = 2;
constexpr uint8_t kPowerUp = 4;
constexpr uint8_t kBlockFailed = 32;

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Unknown(const std::string& word) {
    return Framed(kError, word + " definition unknown");
}

std::string NumberText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string Bytes(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

std::string Flags(const UnitStatus& unit) {
    return Framed(kOk, std::string{static_cast<char>(unit.configured ? 0 : 1),
                                   static_cast<char>(unit.enabled ? 1 : 0)});
}

template <typename Map>
std::string Status(const Map& map, const std::string& name, const std::string& word) {
    auto it = map.find(name);
    return it == map.end() ? Unknown(word) : Flags(it->second);
}

// Numbers as a controller reads them: the whole text, decimal, any exponent form the driver
// writes ("5.e-002", "1.e-040"); floats near zero become denormals, not errors.
int32_t IntegerArgument(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
        value > INT32_MAX)
        throw std::invalid_argument("not an integer: " + text);
    return static_cast<int32_t>(value);
}

float FloatArgument(const std::string& text) {
    double value = 0;
    const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return 0.0f;  // underflow below any float
    if (error != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("not a number: " + text);
    return static_cast<float>(value);
}

template <typename T>
bool InRange(const std::vector<T>& table, long index) {
    return index >= 0 && index < static_cast<long>(table.size());
}

// Elements start..end-1 as raw 4-byte values, in memory order.
template <typename T>
std::string RawRange(const std::vector<T>& table, long start, long end) {
    if (start > end || start < 0 || end > static_cast<long>(table.size()))
        return Framed(kBlockFailed, "range error");
    return Framed(kOk, Bytes(table.data() + start, static_cast<size_t>(end - start) * sizeof(T)));
}

}  // namespace

std::string Framed(uint8_t status, const std::string& payload) {
    return std::string{static_cast<char>(status), '\0'} + payload;
}

bool TakeCommand(std::string& input, std::string& command) {
    const size_t end = input.find('\r');
    if (end == std::string::npos) return false;
    const std::string line = input.substr(0, end);
    size_t length = end + 1;
    if (line.size() > 1 && line[0] == '~' && EndsWith(line, " PT32!")) {
        length += 20;  // the raw point record follows the carriage return
        if (input.size() < length) return false;
    } else if (EndsWith(line, " $IN") || EndsWith(line, " $IN $TABLE!")) {
        const size_t second = input.find('\r', end + 1);  // the text's own line
        if (second == std::string::npos) return false;
        length = second + 1;
    }
    command = input.substr(0, length);
    input.erase(0, length);
    return true;
}

bool CommandTooLong(const std::string& input) {
    const size_t end = input.find('\r');
    if (end == std::string::npos) return input.size() > kMaxCommandLine;
    if (end > kMaxCommandLine) return true;
    // A $IN command's text line counts as a line of its own.
    const std::string line = input.substr(0, end);
    if (!EndsWith(line, " $IN") && !EndsWith(line, " $IN $TABLE!")) return false;
    const size_t second = input.find('\r', end + 1);
    return (second == std::string::npos ? input.size() : second) - end - 1 > kMaxCommandLine;
}

namespace {

// The groups a command shape takes from a line: [0] the line, [1].. the variable parts.
using Groups = std::vector<std::string>;

// One command shape of the controller language and what the controller does with it. The
// pattern is words separated by single blanks: a literal word, or a part in angle brackets that
// takes a word: "<>" any word, "<#>" a word of digits, "<^>" a word after the sigil ^ (and so
// on for the other sigils), "<%>" a word after % that is not %~. `rest` is what follows the
// first line (a record or a text line). Matching is a plain walk over the words: no
// backtracking, no recursion.
struct CommandShape {
    std::vector<std::string> pattern;
    CommandKind kind;
    std::string (*handle)(Station& s, const Groups& m, const std::string& rest);
};

bool IsBlankCharacter(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    for (size_t at = 0;;) {
        const size_t end = line.find(' ', at);
        words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return words;
        at = end + 1;
    }
}

bool Matches(const std::vector<std::string_view>& words, const CommandShape& shape, Groups& m) {
    if (words.size() != shape.pattern.size()) return false;
    m.resize(1);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& token = shape.pattern[i];
        const std::string_view word = words[i];
        if (word.empty()) return false;
        for (char c : word)
            if (IsBlankCharacter(c)) return false;
        if (token.front() != '<') {
            if (word != token) return false;
            continue;
        }
        const std::string_view kind(token.data() + 1, token.size() - 2);
        if (kind == "#") {
            for (char c : word)
                if (c < '0' || c > '9') return false;
            m.emplace_back(word);
            continue;
        }
        if (word.size() <= kind.size() || word.substr(0, kind.size()) != kind) return false;
        if (kind == "%" && word[1] == '~') return false;
        m.emplace_back(word.substr(kind.size()));
    }
    return true;
}

template <typename Map>
auto Find(Map& map, const std::string& name) {
    return map.find(name);
}

std::string ReadInteger(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.integers, m[1]);
    return it == s.integers.end() ? Unknown("^" + m[1]) : Framed(kOk, std::to_string(it->second));
}
std::string ReadFloat(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.floats, m[1]);
    return it == s.floats.end() ? Unknown("^" + m[1]) : Framed(kOk, NumberText(it->second));
}
std::string ReadTimer(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.timers, m[1]);
    return it == s.timers.end() ? Unknown("^" + m[1]) : Framed(kOk, NumberText(it->second));
}
std::string ReadString(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.strings, m[1]);
    return it == s.strings.end() ? Unknown("*" + m[1]) : Framed(kOk, it->second);
}

template <typename Table, typename Format>
std::string ReadElement(Table& tables, const Groups& m, const std::string& word, Format format) {
    auto it = Find(tables, m[2]);
    if (it == tables.end()) return Unknown(word + m[2]);
    const long index = IntegerArgument(m[1]);
    if (!InRange(it->second, index)) return Framed(kError, "index out of range");
    return Framed(kOk, format(it->second[static_cast<size_t>(index)]));
}
std::string ReadIntegerElement(Station& s, const Groups& m, const std::string&) {
    return ReadElement(s.integerTables, m, "}", [](int32_t v) { return std::to_string(v); });
}
std::string ReadFloatElement(Station& s, const Groups& m, const std::string&) {
    return ReadElement(s.floatTables, m, "}", NumberText);
}
std::string ReadStringElement(Station& s, const Groups& m, const std::string&) {
    return ReadElement(s.stringTables, m, "{", [](const std::string& v) { return v; });
}

std::string ReadEvent(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.events, m[1]);
    if (it == s.events.end()) return Unknown("%~" + m[1]);
    std::string payload(8, '\0');
    payload[7] = static_cast<char>(it->second ? 0xFF : 0x00);
    return Framed(kOk, payload);
}
std::string ReadDigitalUnit(Station& s, const Groups& m, const std::string&) {
    return Status(s.digitalUnits, m[1], "%" + m[1]);
}
std::string ReadAnalogUnit(Station& s, const Groups& m, const std::string&) {
    return Status(s.analogUnits, m[1], "%" + m[1]);
}
std::string ReadPidLoop(Station& s, const Groups& m, const std::string&) {
    return Status(s.pidLoops, m[1], "|" + m[1]);
}

std::string ReadPoint(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.points, m[1]);
    return it == s.points.end() ? Unknown("~" + m[1])
                                : Framed(kOk, Bytes(it->second.data(), it->second.size()));
}
std::string WritePoint(Station& s, const Groups& m, const std::string& rest) {
    auto it = Find(s.points, m[1]);
    if (it == s.points.end()) return Unknown("~" + m[1]);
    if (rest.size() < it->second.size()) return Framed(kError, "point record too short");
    std::memcpy(it->second.data(), rest.data(), it->second.size());
    return Framed(kOk, "");
}

std::string WriteTimer(Station& s, const Groups& m, const std::string&) {
    auto it = Find(s.timers, m[2]);
    if (it == s.timers.end()) return Unknown("^" + m[2]);
    it->second = FloatArgument(m[1]);
    return Framed(kOk, "");
}
std::string WriteVariable(Station& s, const Groups& m, const std::string&) {
    if (auto it = Find(s.integers, m[2]); it != s.integers.end()) {
        it->second = IntegerArgument(m[1]);
        return Framed(kOk, "");
    }
    if (auto it = Find(s.floats, m[2]); it != s.floats.end()) {
        it->second = FloatArgument(m[1]);
        return Framed(kOk, "");
    }
    return Unknown("^" + m[2]);
}
std::string WriteString(Station& s, const Groups& m, const std::string& rest) {
    auto it = Find(s.strings, m[1]);
    if (it == s.strings.end()) return Unknown("*" + m[1]);
    it->second = rest.substr(0, rest.find('\r'));
    return Framed(kOk, "");
}
std::string WriteStringElement(Station& s, const Groups& m, const std::string& rest) {
    auto it = Find(s.stringTables, m[2]);
    if (it == s.stringTables.end()) return Unknown("{" + m[2]);
    const long index = IntegerArgument(m[1]);
    if (!InRange(it->second, index)) return Framed(kError, "index out of range");
    it->second[static_cast<size_t>(index)] = rest.substr(0, rest.find('\r'));
    return Framed(kOk, "");
}
std::string WriteElement(Station& s, const Groups& m, const std::string&) {
    const long index = IntegerArgument(m[2]);
    if (auto it = Find(s.integerTables, m[3]); it != s.integerTables.end()) {
        if (!InRange(it->second, index)) return Framed(kError, "index out of range");
        it->second[static_cast<size_t>(index)] = IntegerArgument(m[1]);
        return Framed(kOk, "");
    }
    if (auto it = Find(s.floatTables, m[3]); it != s.floatTables.end()) {
        if (!InRange(it->second, index)) return Framed(kError, "index out of range");
        it->second[static_cast<size_t>(index)] = FloatArgument(m[1]);
        return Framed(kOk, "");
    }
    return Unknown("}" + m[3]);
}
std::string ReadRange(Station& s, const Groups& m, const std::string&) {
    const long end = IntegerArgument(m[1]), start = IntegerArgument(m[2]);
    if (auto it = Find(s.integerTables, m[3]); it != s.integerTables.end())
        return RawRange(it->second, start, end);
    if (auto it = Find(s.floatTables, m[3]); it != s.floatTables.end())
        return RawRange(it->second, start, end);
    return Framed(kBlockFailed, "}" + m[3] + " definition unknown");
}

// What the controller does with the command that reads or writes a gate kind. Kinds that share
// a command (the two point kinds, integer and float variables and table elements on writing)
// share its handler.
CommandShape ReadHandler(GateKind kind) {
    switch (kind) {
        case DigitalPoint:
        case AnalogPoint:
            return {{}, CommandKind::kReadPoint, ReadPoint};
        case IntegerVariable:
            return {{}, CommandKind::kReadInteger, ReadInteger};
        case FloatVariable:
            return {{}, CommandKind::kReadFloat, ReadFloat};
        case StringVariable:
            return {{}, CommandKind::kReadString, ReadString};
        case TimerVariable:
            return {{}, CommandKind::kReadTimer, ReadTimer};
        case IntegerTable:
            return {{}, CommandKind::kReadIntegerElement, ReadIntegerElement};
        case FloatTable:
            return {{}, CommandKind::kReadFloatElement, ReadFloatElement};
        case StringTable:
            return {{}, CommandKind::kReadStringElement, ReadStringElement};
        case DigitalUnitStatus:
            return {{}, CommandKind::kReadDigitalUnit, ReadDigitalUnit};
        case AnalogUnitStatus:
            return {{}, CommandKind::kReadAnalogUnit, ReadAnalogUnit};
        case PidLoopStatus:
            return {{}, CommandKind::kReadPidLoop, ReadPidLoop};
        case EventReactionStatus:
            return {{}, CommandKind::kReadEvent, ReadEvent};
        case kNoGate:
            break;
    }
    throw std::logic_error("a gate kind without a read command");
}

CommandShape WriteHandler(GateKind kind) {
    switch (kind) {
        case DigitalPoint:
        case AnalogPoint:
            return {{}, CommandKind::kWritePoint, WritePoint};
        case IntegerVariable:
        case FloatVariable:
            return {{}, CommandKind::kWriteVariable, WriteVariable};
        case StringVariable:
            return {{}, CommandKind::kWriteString, WriteString};
        case TimerVariable:
            return {{}, CommandKind::kWriteTimer, WriteTimer};
        case IntegerTable:
        case FloatTable:
            return {{}, CommandKind::kWriteElement, WriteElement};
        case StringTable:
            return {{}, CommandKind::kWriteStringElement, WriteStringElement};
        case DigitalUnitStatus:
        case AnalogUnitStatus:
        case PidLoopStatus:
        case EventReactionStatus:
        case kNoGate:
            break;
    }
    throw std::logic_error("a gate kind without a write command");
}

// The words of a command shape's first line as patterns: a field after its sigil is "<sigil>",
// an index, end or start "<#>", a value "<>"; other words are themselves.
std::vector<std::string> Pattern(const char* shape) {
    std::string line(shape);
    line = line.substr(0, line.find('\r'));
    std::vector<std::string> pattern;
    for (const auto word : Words(line)) {
        const size_t field = word.find('<');
        if (field == std::string_view::npos) {
            pattern.emplace_back(word);
        } else if (const char code = word[field + 1]; code == 'i' || code == 'e' || code == 's') {
            pattern.emplace_back("<#>");
        } else {
            pattern.push_back("<" + std::string(word.substr(0, field)) + ">");
        }
    }
    return pattern;
}

// Every command the driver sends, by the shape of its first line: those of the gate-kind table
// the driver formats its commands from, and the range read.
const std::vector<CommandShape>& CommandShapes() {
    static const std::vector<CommandShape> shapes = [] {
        std::vector<CommandShape> all;
        auto add = [&all](const char* shape, CommandShape handler) {
            handler.pattern = Pattern(shape);
            for (const auto& known : all)
                if (known.pattern == handler.pattern) return;  // a command kinds share
            all.push_back(std::move(handler));
        };
        for (const GateKindInfo& kind : kGateKinds) {
            add(kind.readShape, ReadHandler(kind.kind));
            if (kind.writeShape[0] != 0) add(kind.writeShape, WriteHandler(kind.kind));
        }
        add(kRangeReadShape, {{}, CommandKind::kReadRange, ReadRange});
        return all;
    }();
    return shapes;
}

}  // namespace

std::optional<ParsedCommand> ParseCommand(const std::string& command) {
    const size_t cr = command.find('\r');
    const std::string line = command.substr(0, cr);
    const std::string rest = cr == std::string::npos ? "" : command.substr(cr + 1);
    if (line == "A") return ParsedCommand{CommandKind::kPowerUpClear, {}, rest};
    const auto words = Words(line);
    Groups m;
    for (const auto& shape : CommandShapes())
        if (Matches(words, shape, m))
            return ParsedCommand{shape.kind, {m.begin() + 1, m.end()}, rest};
    return std::nullopt;
}

std::string Execute(Station& s, const std::string& command) {
    const auto parsed = ParseCommand(command);
    if (parsed && parsed->kind == CommandKind::kPowerUpClear) {
        s.powerUp = false;
        return Framed(kOk, "");
    }
    if (s.powerUp) return Framed(kPowerUp, "Power-up clear expected");
    if (!parsed) return Framed(kUnknownCommand, "unknown command");
    Groups m{command.substr(0, command.find('\r'))};
    m.insert(m.end(), parsed->parts.begin(), parsed->parts.end());
    for (const auto& shape : CommandShapes())
        if (shape.kind == parsed->kind) return shape.handle(s, m, parsed->rest);
    return Framed(kUnknownCommand, "unknown command");
}

}  // namespace zeloe::sim
