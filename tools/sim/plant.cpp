/*
 * Reads a plant description in TOML into a Plant of Stations, checking every key, type and range,
 * and applies fault settings given on the command line. LoadPlantText first runs PreScan over the
 * raw text, then hands it to the TOML parser, then walks the tree with ReadStation and its
 * helpers. Every helper reports through Reader::Fail, which throws a Problem worded as
 * "file:line:column: key: why"; LoadPlantText catches it and returns that text. The table
 * kFaultFields is shared by the file reader (by key) and by ApplyFault (by option). FaultsFor
 * later chooses, per command, between a gate's faults and the station's.
 */
#include "plant.h"

#include "toml.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "byte_text.h"
#include "float_range.h"
#include "net.h"
#include "text_file.h"

namespace zeloe::sim {

// The 20 bytes are laid out as follows. Byte 0 is 0 when the unit is configured, else 1. Byte 1 is
// the enabled flag and byte 2 is fixed at 0x5A. Byte 3 is 0x81, or 0x85 when on. Bytes 4..7 are 11
// 22 33 44 and bytes 8..11 hold the float. Bytes 12..19 run upwards.
PointRecord MakePointRecord(bool unitConfigured, bool enabled, bool on, float value) {
    PointRecord record{};
    record[0] = unitConfigured ? 0 : 1;
    record[1] = enabled ? 1 : 0;
    record[2] = 0x5A;
    record[3] = static_cast<uint8_t>(0x81 | (on ? 0x04 : 0));
    const uint8_t filler[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(record.data() + 4, filler, 4);
    // The float's bytes are copied in the machine's own byte order, with no conversion.
    std::memcpy(record.data() + 8, &value, 4);
    // i = 12 gives 0xAC and i = 19 gives 0xB3, so the tail reads AC AD ... B3.
    for (int i = 12; i < 20; ++i) record[static_cast<size_t>(i)] = static_cast<uint8_t>(0xA0 + i);
    return record;
}

namespace {

// Every fault, under its plant-file key and its command-line name, with its range.
struct FaultField {
    const char* key;
    const char* option;
    int Faults::*number;  // or
    bool Faults::*flag;
    // Flags carry the range 0..1, so ApplyFault's range test also limits "split=N" to 0 or 1.
    int min, max;
    // Entries marked true (listen_delay_ms, refuse, late_handshake_ms) are refused under
    // gate_faults and after @GATE.
    bool stationOnly;  // about listening: no meaning for a single gate
};

// Each entry sets exactly one of number and flag, and the other is nullptr; the readers test flag
// to choose. tail_bytes allows up to 16 << 20 = 16777216.
const FaultField kFaultFields[] = {
    {"delay_ms", "delay", &Faults::delayMs, nullptr, 0, 600000, false},
    {"silent", "silent", nullptr, &Faults::silent, 0, 1, false},
    {"close_after", "close-after", &Faults::closeAfter, nullptr, 0, 1000000000, false},
    {"reset_after", "reset-after", &Faults::resetAfter, nullptr, 0, 1000000000, false},
    {"split", "split", nullptr, &Faults::split, 0, 1, false},
    {"split_pause_ms", "split-pause", &Faults::splitPauseMs, nullptr, 0, 60000, false},
    {"listen_delay_ms", "listen-delay", &Faults::listenDelayMs, nullptr, 0, 3600000, true},
    {"refuse", "refuse", nullptr, &Faults::refuse, 0, 1, true},
    {"oversize", "oversize", nullptr, &Faults::oversize, 0, 1, false},
    {"truncate", "truncate", nullptr, &Faults::truncate, 0, 1, false},
    {"garbage", "garbage", nullptr, &Faults::garbage, 0, 1, false},
    {"close_mid_reply", "close-mid-reply", nullptr, &Faults::closeMidReply, 0, 1, false},
    {"size", "size", &Faults::replySize, nullptr, 0, 65536, false},
    {"power_up_stuck", "power-up-stuck", nullptr, &Faults::powerUpStuck, 0, 1, false},
    {"late_handshake_ms", "late-handshake", &Faults::lateHandshakeMs, nullptr, 0, 3600000, true},
    {"tail_bytes", "tail", &Faults::tailBytes, nullptr, 0, 16 << 20, false},
    {"stream", "stream", nullptr, &Faults::stream, 0, 1, false},
};

// An unknown fault name, with the name it has where it was given, when it is the other
// spelling (delay_ms in a plant file is delay on the command line), else the known names.
std::string UnknownFault(const std::string& name, bool inPlantFile) {
    // Matching the other spelling catches, for example, "close-after" written in a plant file; the
    // message then points to close_after.
    for (const auto& field : kFaultFields) {
        if (name == (inPlantFile ? field.option : field.key))
            return "unknown fault \"" + name + "\"; " +
                   (inPlantFile ? "a plant file names it " + std::string(field.key)
                                : "the command line names it " + std::string(field.option));
    }
    // Otherwise all names are listed in the spelling of the place, comma-separated, in table
    // order.
    std::string known;
    for (const auto& field : kFaultFields)
        known += (known.empty() ? "" : ", ") + std::string(inPlantFile ? field.key : field.option);
    return "unknown fault \"" + name + "\" (known: " + known + ")";
}

template <typename... Maps>
bool InAny(const std::string& name, const Maps&... maps) {
    // A fold over ||: true as soon as one map holds the name, and false for no match.
    return ((maps.count(name) != 0) || ...);
}

// A gate is any name in any of the station's named sections, whatever kind of object it is.
bool HasGate(const Station& s, const std::string& name) {
    return InAny(name, s.integers, s.floats, s.timers, s.strings, s.integerTables, s.floatTables,
                 s.stringTables, s.points, s.digitalUnits, s.analogUnits, s.pidLoops, s.events);
}

// True only when every named section is empty. ApplyStationFault then accepts any gate name.
bool HasNoGates(const Station& s) {
    return s.integers.empty() && s.floats.empty() && s.timers.empty() && s.strings.empty() &&
           s.integerTables.empty() && s.floatTables.empty() && s.stringTables.empty() &&
           s.points.empty() && s.digitalUnits.empty() && s.analogUnits.empty() &&
           s.pidLoops.empty() && s.events.empty();
}

// A problem in the plant file, already worded with file, line, column and key.
struct Problem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each conversion returns the checked value or throws a Problem through Fail. The methods are
// const, so one Reader serves the whole file.
class Reader {
  public:
    explicit Reader(std::string file) : file_(std::move(file)) {}

    // The position is left out when there is no node (as for a missing [[station]]) or the node
    // has no source position. An example message: "plant.toml:12:5: station 1 address: missing".
    [[noreturn]] void Fail(const toml::node* node, const std::string& key,
                           const std::string& why) const {
        std::ostringstream text;
        text << file_;
        if (node != nullptr && node->source().begin)
            text << ":" << node->source().begin.line << ":" << node->source().begin.column;
        text << ": " << key << ": " << why;
        throw Problem(text.str());
    }

    const toml::table& Table(const toml::node& node, const std::string& key) const {
        const auto* table = node.as_table();
        if (table == nullptr) Fail(&node, key, "must be a table");
        return *table;
    }

    // value_exact refuses 3.0 and "3". The int32 test then refuses 2147483648, which TOML's int64
    // would hold.
    int32_t Integer(const toml::node& node, const std::string& key) const {
        const auto value = node.value_exact<int64_t>();
        if (!value) Fail(&node, key, Shown(node) + " is not an integer");
        if (*value < std::numeric_limits<int32_t>::min() ||
            *value > std::numeric_limits<int32_t>::max())
            Fail(&node, key, Shown(node) + " is outside the 32-bit range of a controller integer");
        return static_cast<int32_t>(*value);
    }

    // Both TOML floats and integers are accepted: 5 becomes 5.0. A double that tools::AsFloat
    // rejects is reported as outside the range of a float.
    float Float(const toml::node& node, const std::string& key) const {
        std::optional<double> value = node.value_exact<double>();
        if (!value) {
            if (const auto whole = node.value_exact<int64_t>()) value = static_cast<double>(*whole);
        }
        if (!value) Fail(&node, key, Shown(node) + " is not a number");
        const auto number = tools::AsFloat(*value);
        if (!number) Fail(&node, key, Shown(node) + " is outside the range of a float");
        return *number;
    }

    bool Bool(const toml::node& node, const std::string& key) const {
        const auto value = node.value_exact<bool>();
        if (!value) Fail(&node, key, Shown(node) + " is not true or false");
        return *value;
    }

    // The limit counts UTF-8 bytes as written in the file, before any Latin-1 conversion.
    std::string Text(const toml::node& node, const std::string& key) const {
        const auto value = node.value_exact<std::string>();
        if (!value) Fail(&node, key, Shown(node) + " is not a text in quotes");
        if (value->size() > kMaxTextLength)
            Fail(&node, key, "a text of more than " + std::to_string(kMaxTextLength) + " bytes");
        return *value;
    }

    // The length is checked before any element is read. Each element is named key[i], for example
    // "station 1 integer_tables.T[3]", so a message points to the element at fault.
    template <typename T, typename Element>
    std::vector<T> Array(const toml::node& node, const std::string& key, Element element) const {
        const auto* array = node.as_array();
        if (array == nullptr) Fail(&node, key, "must be an array [ ... ]");
        if (array->size() > kMaxTableLength)
            Fail(&node, key, "more than " + std::to_string(kMaxTableLength) + " elements");
        std::vector<T> out;
        for (size_t i = 0; i < array->size(); ++i)
            out.push_back(element(*array->get(i), key + "[" + std::to_string(i) + "]"));
        return out;
    }

    // Only the keys listed: a misspelt key is an error, not a default.
    void OnlyKeys(const toml::table& table, const std::string& where,
                  const std::set<std::string>& allowed) const {
        // With an empty `where`, as at the root and the station level, a message names the key
        // alone.
        for (const auto& [name, node] : table) {
            const std::string key(name.str());
            if (allowed.count(key) == 0)
                Fail(&node, where.empty() ? key : where + "." + key, "unknown key");
        }
    }

  private:
    // Renders a value for messages: texts in quotes, other values as the parser streams them,
    // tables and arrays by their kind.
    static std::string Shown(const toml::node& node) {
        std::ostringstream text;
        if (node.is_string()) {
            text << '"' << node.value_or(std::string()) << '"';
        } else if (node.is_value()) {
            node.visit([&](const auto& value) {
                // visit also calls the lambda for tables and arrays; the if constexpr keeps the
                // stream output to plain values.
                if constexpr (toml::is_value<decltype(value)>) text << value;
            });
        } else {
            text << (node.is_table() ? "a table" : "an array");
        }
        return text.str();
    }

    std::string file_;
};

// Each key is looked up by its plant-file spelling. Flags must be TOML booleans, while numbers
// must be integers within the entry's range. Keys not given keep their current values, such as
// splitPauseMs at 50. forGate refuses the station-only entries.
void ReadFaults(const Reader& r, const toml::table& table, const std::string& where, Faults& f,
                bool forGate) {
    for (const auto& [name, node] : table) {
        const std::string key(name.str());
        const std::string path = where + "." + key;
        const FaultField* field = nullptr;
        // The scan does not stop at a match; keys in the table are unique, so at most one entry
        // matches.
        for (const auto& candidate : kFaultFields)
            if (key == candidate.key) field = &candidate;
        if (field == nullptr) r.Fail(&node, path, UnknownFault(key, true));
        if (forGate && field->stationOnly)
            r.Fail(&node, path, "a fault of the station's listening, not of one gate");
        if (field->flag != nullptr) {
            f.*(field->flag) = r.Bool(node, path);
            continue;
        }
        // Integer first holds the value to 32 bits, then the entry's own range applies: delay_ms =
        // 700000 gives "700000 is outside 0..600000".
        const int32_t value = r.Integer(node, path);
        if (value < field->min || value > field->max)
            r.Fail(&node, path,
                   std::to_string(value) + " is outside " + std::to_string(field->min) + ".." +
                       std::to_string(field->max));
        f.*(field->number) = value;
    }
}

// A point is given either as a captured "record" alone or by its flags and value, which
// MakePointRecord turns into bytes. `analog` decides whether "value" or "on" is allowed.
PointRecord ReadPoint(const Reader& r, const toml::node& node, const std::string& path,
                      bool analog) {
    const auto& table = r.Table(node, path);
    if (const auto* raw = table.get("record")) {
        // A record as captured: 20 bytes in hex, as zeloe-sim --learn writes it.
        r.OnlyKeys(table, path, {"record"});
        const std::string hex = r.Text(*raw, path + ".record");
        PointRecord record{};
        std::istringstream bytes(hex);
        size_t count = 0;
        // Words are split on whitespace, and each must be exactly two hex digits. A 21st word is
        // refused before it is stored.
        for (std::string word; bytes >> word; ++count) {
            if (count == record.size() || word.size() != 2 ||
                word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                r.Fail(raw, path + ".record", "must be 20 bytes in hex, \"00 01 5a ...\"");
            record[count] = static_cast<uint8_t>(std::stoi(word, nullptr, 16));
        }
        // Fewer than 20 words, 19 for example, are refused here.
        if (count != record.size())
            r.Fail(raw, path + ".record", "must be 20 bytes in hex, \"00 01 5a ...\"");
        return record;
    }
    r.OnlyKeys(table, path,
               analog ? std::set<std::string>{"unit_configured", "enabled", "value"}
                      : std::set<std::string>{"unit_configured", "enabled", "on"});
    // A flag that is absent takes the given default: configured and enabled default to true, and
    // on to false.
    auto flag = [&](const char* key, bool otherwise) {
        const auto* value = table.get(key);
        return value != nullptr ? r.Bool(*value, path + "." + key) : otherwise;
    };
    // A digital point may not have "value" (OnlyKeys), so its float stays 0. An analog point has
    // no "on", and the !analog guard keeps it off.
    float value = 0;
    if (const auto* v = table.get("value")) value = r.Float(*v, path + ".value");
    return MakePointRecord(flag("unit_configured", true), flag("enabled", true),
                           !analog && flag("on", false), value);
}

// Keys left out keep UnitStatus's defaults, both true.
UnitStatus ReadUnit(const Reader& r, const toml::node& node, const std::string& path) {
    const auto& table = r.Table(node, path);
    r.OnlyKeys(table, path, {"configured", "enabled"});
    UnitStatus unit;
    if (const auto* v = table.get("configured")) unit.configured = r.Bool(*v, path + ".configured");
    if (const auto* v = table.get("enabled")) unit.enabled = r.Bool(*v, path + ".enabled");
    return unit;
}

// A missing section is no error. The assignment overwrites, so digital_points, analog_points and
// points, which all fill s.points, let a later section replace an earlier gate of the same name.
template <typename T, typename Read>
void ReadNamed(const Reader& r, const toml::table& station, const char* key,
               const std::string& where, std::map<std::string, T>& out, Read read) {
    const auto* node = station.get(key);
    if (node == nullptr) return;
    // `where` ends in a space, so the path reads "station 2 integers".
    const std::string path = where + key;
    for (const auto& [name, value] : r.Table(*node, path)) {
        const std::string gate(name.str());
        // A gate name may hold neither blanks nor line ends: NamesGate splits commands on spaces
        // and so could never match such a name.
        if (gate.empty() || gate.find_first_of(" \t\r\n") != std::string::npos)
            r.Fail(&value, path, "\"" + gate + "\" is no gate name (empty, or with blanks)");
        out[gate] = read(value, path + "." + gate);
    }
}

// `position` counts from 1, as the messages show it.
Station ReadStation(const Reader& r, const toml::table& table, size_t position) {
    const std::string where = "station " + std::to_string(position) + " ";
    r.OnlyKeys(table, "",
               {"address", "power_up", "integers", "floats", "timers", "strings", "integer_tables",
                "float_tables", "string_tables", "digital_points", "analog_points", "points",
                "digital_units", "analog_units", "pid_loops", "events", "faults", "gate_faults"});
    Station s;
    const auto* address = table.get("address");
    // The station table itself gives the position, since the missing key has none.
    if (address == nullptr) r.Fail(&table, where + "address", "missing");
    s.address = r.Text(*address, where + "address");
    if (!net::ParseIpv4(s.address))
        r.Fail(address, where + "address",
               "\"" + s.address + "\" is not an IPv4 address (four dotted numbers 0..255)");
    if (const auto* v = table.get("power_up")) s.powerUp = r.Bool(*v, where + "power_up");

    auto integer = [&](const toml::node& n, const std::string& p) { return r.Integer(n, p); };
    auto number = [&](const toml::node& n, const std::string& p) { return r.Float(n, p); };
    // A controller's texts are Latin-1 bytes; the file's are UTF-8 (as --learn writes them).
    auto text = [&](const toml::node& n, const std::string& p) {
        // The 1024-byte limit applies before conversion, so a converted text can be shorter: "ä"
        // is two bytes in the file and one after.
        auto latin1 = tools::Utf8ToLatin1(r.Text(n, p));
        if (!latin1)
            r.Fail(&n, p,
                   "a character beyond Latin-1, which a controller's text cannot hold (\u00e4 "
                   "and \u00b0 can, \u20ac cannot)");
        return *latin1;
    };
    ReadNamed(r, table, "integers", where, s.integers, integer);
    ReadNamed(r, table, "floats", where, s.floats, number);
    ReadNamed(r, table, "timers", where, s.timers, number);
    ReadNamed(r, table, "strings", where, s.strings, text);
    ReadNamed(
        r, table, "integer_tables", where, s.integerTables,
        [&](const toml::node& n, const std::string& p) { return r.Array<int32_t>(n, p, integer); });
    ReadNamed(
        r, table, "float_tables", where, s.floatTables,
        [&](const toml::node& n, const std::string& p) { return r.Array<float>(n, p, number); });
    ReadNamed(r, table, "string_tables", where, s.stringTables,
              [&](const toml::node& n, const std::string& p) {
                  return r.Array<std::string>(n, p, text);
              });
    // The order matters: points read later replace digital points of the same name.
    ReadNamed(r, table, "digital_points", where, s.points,
              [&](const toml::node& n, const std::string& p) { return ReadPoint(r, n, p, false); });
    ReadNamed(r, table, "analog_points", where, s.points,
              [&](const toml::node& n, const std::string& p) { return ReadPoint(r, n, p, true); });
    ReadNamed(r, table, "points", where, s.points,
              [&](const toml::node& n, const std::string& p) { return ReadPoint(r, n, p, true); });
    auto unit = [&](const toml::node& n, const std::string& p) { return ReadUnit(r, n, p); };
    ReadNamed(r, table, "digital_units", where, s.digitalUnits, unit);
    ReadNamed(r, table, "analog_units", where, s.analogUnits, unit);
    ReadNamed(r, table, "pid_loops", where, s.pidLoops, unit);
    ReadNamed(r, table, "events", where, s.events,
              [&](const toml::node& n, const std::string& p) { return r.Bool(n, p); });
    // These faults apply to every command of the station unless a gate's faults take over.
    if (const auto* faults = table.get("faults"))
        ReadFaults(r, r.Table(*faults, where + "faults"), where + "faults", s.faults, false);
    // gate_faults are read only after every gate section, since HasGate checks against them.
    if (const auto* gates = table.get("gate_faults")) {
        for (const auto& [name, node] : r.Table(*gates, where + "gate_faults")) {
            const std::string path = where + "gate_faults." + std::string(name.str());
            // A fault for a gate the station does not have would never apply: a typo.
            if (!HasGate(s, std::string(name.str())))
                r.Fail(&node, path, "the station has no gate \"" + std::string(name.str()) + "\"");
            // operator[] starts from default Faults, and ReadFaults then sets only the keys given.
            ReadFaults(r, r.Table(node, path), path, s.gateFaults[std::string(name.str())], true);
        }
    }
    return s;
}

// What the text must not hold before it goes to the TOML parser, found by a small scan of its
// keys, strings and comments: keys of more dotted parts than kMaxKeyDepth + 1 (the parser
// recurses per part), and characters outside ASCII where the parser's whitespace test was
// undefined for them in toml++ 3.3 (toml.h now replaces that test, also for what this scan does
// not see): outside strings and comments (where TOML forbids them anyway), in quoted keys, and
// right after a backslash in a multi-line string; refused here with their place.
struct ScanProblem {
    int line = 0, column = 0;
    std::string why;
};

// Walks the text once, tracking whether a key is expected, how many dots the current key has and
// which brackets are open. It stops at the first problem. It checks no other TOML rule, so other
// errors are left to the parser.
class PreScan {
  public:
    explicit PreScan(const std::string& text) : text_(text) {}

    std::optional<ScanProblem> Run() {
        StartKey();
        while (at_ < text_.size() && !problem_) {
            const char c = text_[at_];
            if (c == '\n') {
                Advance();
                // Inside an array or inline table a new line continues the value, so no key is
                // expected.
                if (stack_.empty()) StartKey();  // a new line of the file: a key comes
            } else if (c == '#') {
                while (at_ < text_.size() && text_[at_] != '\n') Advance();
            } else if (c == '"' || c == '\'') {
                String(c);
            } else if (static_cast<unsigned char>(c) >= 0x80) {
                Fail(expectKey_ ? "a character outside ASCII in a key"
                                : "a character outside ASCII outside a string or comment");
            } else {
                Punctuation(c);
                Advance();
            }
        }
        return problem_;
    }

  private:
    enum class Context { kHeader, kArray, kInlineTable };

    void StartKey() {
        expectKey_ = true;
        dots_ = 0;
    }

    void Punctuation(char c) {
        // Only a bracket at the top level before any '=' opens a table header.
        const bool lineStart = stack_.empty() && expectKey_;
        if (c == '=') {
            expectKey_ = false;
        } else if (c == '.' && expectKey_) {
            // dots_ counts the dots of the current key outside quotes. With kMaxKeyDepth 16, a key
            // of 17 parts passes, and the 17th dot fails.
            if (++dots_ > kMaxKeyDepth)
                Fail("a key of more than " + std::to_string(kMaxKeyDepth + 1) + " dotted parts");
        } else if (c == '[') {
            if (lineStart) {
                // A table header, [a.b] or [[a.b]]: keys up to the closing bracket.
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '[') Advance();
                stack_.push_back(Context::kHeader);
                StartKey();
            } else if (!expectKey_) {
                // A '[' after '=' opens an array value. Dots inside it are not counted, since no
                // key is expected.
                stack_.push_back(Context::kArray);
            }
        } else if (c == '{' && !expectKey_) {
            stack_.push_back(Context::kInlineTable);
            StartKey();
        } else if ((c == ']' || c == '}') && !stack_.empty()) {
            // The innermost context is closed whichever bracket closes it.
            const Context closed = stack_.back();
            stack_.pop_back();
            if (closed == Context::kHeader) {
                if (c == ']' && at_ + 1 < text_.size() && text_[at_ + 1] == ']') Advance();
                expectKey_ = false;  // the rest of the header's line holds no key
            } else {
                expectKey_ = false;  // a value ended
            }
        } else if (c == ',' && !stack_.empty() && stack_.back() == Context::kInlineTable) {
            StartKey();
        }
    }

    // A string from its opening quote to its end: one-line or multi-line, basic or literal.
    void String(char quote) {
        // Whether the string is a quoted key is fixed at its opening, since only key characters
        // must be ASCII.
        const bool key = expectKey_;
        const std::string triple(3, quote);
        // For `"""`, compare sees all three quotes; an empty `""` followed by another character is
        // a one-line string.
        const bool multiLine = text_.compare(at_, 3, triple) == 0;
        for (int i = 0; i < (multiLine ? 3 : 1); ++i) Advance();
        while (at_ < text_.size() && !problem_) {
            const char c = text_[at_];
            // The newline is left for Run, so its line count and StartKey still happen.
            if (c == '\n' && !multiLine) return;  // unterminated: the parser says so
            if (key && static_cast<unsigned char>(c) >= 0x80)
                return Fail("a character outside ASCII in a key");
            // Only basic strings have escapes. Skipping the escaped character keeps `\"` from
            // ending the string.
            if (c == '\\' && quote == '"') {
                Advance();
                if (multiLine) AfterBackslash();
                if (at_ < text_.size()) Advance();
                continue;
            }
            if (c == quote && (!multiLine || text_.compare(at_, 3, triple) == 0)) {
                for (int i = 0; i < (multiLine ? 3 : 1); ++i) Advance();
                // A multi-line string may end with up to two more quotes of its own.
                for (int i = 0; multiLine && i < 2 && at_ < text_.size() && text_[at_] == quote;
                     ++i)
                    Advance();
                return;
            }
            Advance();
        }
    }

    // In a multi-line basic string after a backslash: a line-ending backslash skips blanks and
    // line ends; the character the parser then looks at must be ASCII.
    void AfterBackslash() {
        // Advance counts each line end passed here, so later positions stay right.
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            Advance();
        if (at_ < text_.size() && static_cast<unsigned char>(text_[at_]) >= 0x80)
            Fail("a character outside ASCII right after a backslash in a multi-line string");
    }

    // The caller ensures at_ < text_.size(). Passing a newline moves the line count and the line's
    // start.
    void Advance() {
        if (text_[at_] == '\n') {
            ++line_;
            lineStart_ = at_ + 1;
        }
        ++at_;
    }

    // Example: on the line "aé=" a failure at the '=' gives column 3, since é's second byte is a
    // continuation byte.
    void Fail(const std::string& why) {
        // The column counts characters, as the parser's messages do.
        int column = 1;
        for (size_t i = lineStart_; i < at_; ++i)
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
        problem_ = ScanProblem{line_, column, why};
    }

    // A reference only: the scanned text must outlive the PreScan, as in LoadPlantText's single
    // expression.
    const std::string& text_;
    size_t at_ = 0, lineStart_ = 0;
    int line_ = 1, dots_ = 0;
    bool expectKey_ = true;
    std::vector<Context> stack_;
    std::optional<ScanProblem> problem_;
};

}  // namespace

std::optional<std::string> LoadPlant(const std::string& path, Plant& plant) {
    // Only a regular file, and its size known before a byte is read: a FIFO, a device or a
    // directory given by mistake neither hangs the simulator nor is taken for an empty plant.
    std::string text;
    // ReadRegularFile either returns an error text or fills `text`, up to the size limit.
    if (auto problem = tools::ReadRegularFile(path, kMaxPlantFileBytes, text)) return problem;
    return LoadPlantText(text, path, plant);
}

std::optional<std::string> LoadPlantText(const std::string& text, const std::string& path,
                                         Plant& plant) {
    // 4 << 20 = 4194304 bytes, which >> 20 shows as "4 MiB". The check is repeated here for
    // callers of LoadPlantText itself.
    if (text.size() > kMaxPlantFileBytes)
        return path + ": larger than " + std::to_string(kMaxPlantFileBytes >> 20) +
               " MiB, no plant file";
    // The scan runs first, so the parser never sees text it would recurse on too deeply.
    if (const auto problem = PreScan(text).Run())
        return path + ":" + std::to_string(problem->line) + ":" + std::to_string(problem->column) +
               ": " + problem->why;

    toml::table root;
    try {
        // The path names the source in the parser's messages. Its errors arrive as
        // toml::parse_error.
        root = toml::parse(text, path);
    } catch (const toml::parse_error& error) {
        const auto& at = error.source().begin;
        return path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
               std::string(error.description());
    }
    const Reader r(path);
    // A Problem is caught here, after any stations already pushed; the header says such a plant is
    // to be discarded.
    try {
        r.OnlyKeys(root, "", {"station"});
        const auto* stations = root.get("station");
        if (stations == nullptr) r.Fail(nullptr, "station", "no [[station]] entries");
        const auto* array = stations->as_array();
        // A single [station] table, rather than [[station]], is not an array and is refused too.
        if (array == nullptr || array->empty())
            r.Fail(stations, "station", "no stations: write [[station]] tables");
        std::set<std::string> addresses;
        for (size_t i = 0; i < array->size(); ++i) {
            const std::string where = "station " + std::to_string(i + 1);
            Station s = ReadStation(r, r.Table(*array->get(i), where), i + 1);
            // Addresses are compared as the texts written, and the second holder of an address is
            // refused.
            if (!addresses.insert(s.address).second)
                r.Fail(array->get(i), where + " address",
                       s.address + " is the address of an earlier station too");
            plant.stations.push_back(std::move(s));
        }
    } catch (const Problem& problem) {
        return std::string(problem.what());
    }
    return std::nullopt;
}

// Without "=", the value is 1: "refuse" sets the flag, and "delay" alone means 1 ms. Lookup is by
// command-line spelling only.
std::optional<std::string> ApplyFault(Faults& f, const std::string& setting) {
    const auto equals = setting.find('=');
    const std::string name = setting.substr(0, equals);
    const FaultField* field = nullptr;
    for (const auto& candidate : kFaultFields)
        if (name == candidate.option) field = &candidate;
    if (field == nullptr) return UnknownFault(name, false);
    long value = 1;
    if (equals != std::string::npos) {
        const std::string text = setting.substr(equals + 1);
        size_t used = 0;
        try {
            // stol throws on text without digits and on overflow; used = 0 turns both into the
            // message below.
            value = std::stol(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        // A partly numeric text fails here: "delay=12x" uses 2 of its 3 characters.
        if (text.empty() || used != text.size())
            return "fault " + name + ": \"" + text + "\" is not a whole number";
    }
    // "split=2" and "size=70000" are both refused by the entry's range.
    if (value < field->min || value > field->max)
        return "fault " + name + ": " + std::to_string(value) + " is outside " +
               std::to_string(field->min) + ".." + std::to_string(field->max);
    if (field->flag != nullptr)
        f.*(field->flag) = value != 0;
    else
        f.*(field->number) = static_cast<int>(value);
    return std::nullopt;
}

// An example setting is "delay=500@SPEED". Without '@' the setting goes to the station's faults,
// where station-only faults are allowed.
std::optional<std::string> ApplyStationFault(Station& station, const std::string& setting) {
    const auto at = setting.find('@');
    if (at == std::string::npos) return ApplyFault(station.faults, setting);
    const std::string gate = setting.substr(at + 1);
    if (gate.empty()) return "fault " + setting + ": no gate name after @";
    const std::string fault = setting.substr(0, at);
    // A replayed station holds no gates of its own: its gates are the capture's.
    if (!HasNoGates(station) && !HasGate(station, gate))
        return "fault " + setting + ": the station has no gate \"" + gate + "\"";
    for (const auto& field : kFaultFields)
        if (fault.substr(0, fault.find('=')) == field.option && field.stationOnly)
            return "fault " + fault + " is about the station's listening, not about one gate";
    return ApplyFault(station.gateFaults[gate], fault);
}

namespace {

// The words of a command's first line without their sigils: "^SPEED @@ ." names SPEED.
bool NamesGate(const std::string& command, const std::string& gate) {
    // Only the text before the first '\r' is searched. Words are split at single spaces.
    const std::string line = command.substr(0, command.find('\r'));
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        size_t word = at;
        while (word < end && std::strchr("^*}{%~|", line[word]) != nullptr) ++word;
        // The match is on the whole word: "SPEED2" does not name SPEED.
        if (line.compare(word, end - word, gate) == 0 && end - word == gate.size()) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

// gateFaults is a std::map, iterated in name order, so a command naming gates A and B gets A's
// faults. The returned reference points into `station`.
const Faults& FaultsFor(const Station& station, const std::string& command) {
    for (const auto& [gate, faults] : station.gateFaults)
        if (NamesGate(command, gate)) return faults;
    return station.faults;
}

}  // namespace zeloe::sim
