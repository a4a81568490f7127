#include "learn.h"

#include "toml.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "byte_text.h"
#include "controller.h"
#include "float_range.h"
#include "plant.h"

namespace zeloe::sim {
namespace {

std::optional<int32_t> Integer(const std::string& text) {
    int64_t value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<float> Float(const std::string& text) {
    double value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return tools::AsFloat(value);
}

class Learner {
  public:
    std::map<std::string, Station> stations;
    std::vector<std::string> notes;

    void Exchange(const std::string& address, const std::string& command,
                  const std::string& reply) {
        const auto parsed = ParseCommand(command);
        if (!parsed || reply.empty() || reply[0] != 0) return;  // only what the controller took
        Station& s = stations[address];
        s.address = address;
        const auto& p = parsed->parts;
        const std::string payload = reply.size() > 2 ? reply.substr(2) : "";
        const std::string text = payload.substr(0, payload.find('\0'));
        switch (parsed->kind) {
            case CommandKind::kReadInteger:
                Number(p[0], text, s.integers);
                break;
            case CommandKind::kReadFloat:
                Real(p[0], text, s.floats);
                break;
            case CommandKind::kReadTimer:
                Real(p[0], text, s.timers);
                break;
            case CommandKind::kReadString:
                s.strings[p[0]] = text;
                break;
            case CommandKind::kReadIntegerElement:
                if (auto v = Integer(text)) Put(p[1], s.integerTables, Integer(p[0]), *v);
                break;
            case CommandKind::kReadFloatElement:
                if (auto v = Float(text)) Put(p[1], s.floatTables, Integer(p[0]), *v);
                break;
            case CommandKind::kReadStringElement:
                Put(p[1], s.stringTables, Integer(p[0]), text);
                break;
            case CommandKind::kReadEvent:
                if (payload.size() >= 8) s.events[p[0]] = payload[7] != 0;
                break;
            case CommandKind::kReadDigitalUnit:
            case CommandKind::kReadAnalogUnit:
            case CommandKind::kReadPidLoop:
                if (payload.size() >= 2) {
                    auto& units = parsed->kind == CommandKind::kReadDigitalUnit  ? s.digitalUnits
                                  : parsed->kind == CommandKind::kReadAnalogUnit ? s.analogUnits
                                                                                 : s.pidLoops;
                    units[p[0]] = UnitStatus{payload[0] == 0, payload[1] != 0};
                }
                break;
            case CommandKind::kReadPoint:
                if (payload.size() >= 20) std::memcpy(s.points[p[0]].data(), payload.data(), 20);
                break;
            case CommandKind::kWritePoint:
                if (parsed->rest.size() >= 20)
                    std::memcpy(s.points[p[0]].data(), parsed->rest.data(), 20);
                break;
            case CommandKind::kWriteTimer:
                Real(p[1], p[0], s.timers);
                break;
            case CommandKind::kWriteVariable:
                // Its kind from a read of the same name; else an integer when it reads as one.
                if (s.floats.count(p[1]) != 0 || !Integer(p[0]))
                    Real(p[1], p[0], s.floats);
                else
                    Number(p[1], p[0], s.integers);
                break;
            case CommandKind::kWriteString:
                s.strings[p[0]] = parsed->rest.substr(0, parsed->rest.find('\r'));
                break;
            case CommandKind::kWriteStringElement:
                Put(p[1], s.stringTables, Integer(p[0]),
                    parsed->rest.substr(0, parsed->rest.find('\r')));
                break;
            case CommandKind::kWriteElement:
                if (s.floatTables.count(p[2]) != 0 || !Integer(p[0])) {
                    if (auto v = Float(p[0])) Put(p[2], s.floatTables, Integer(p[1]), *v);
                } else {
                    Put(p[2], s.integerTables, Integer(p[1]), *Integer(p[0]));
                }
                break;
            case CommandKind::kReadRange: {
                // Raw 4-byte elements: a float table's when one is known by that name, else
                // an integer table's, which hands out the very same bytes.
                const auto start = Integer(p[1]);
                for (int32_t i = 0; (i + 1) * 4 <= static_cast<int32_t>(payload.size()) && i < 1000;
                     ++i) {
                    const int64_t at = start ? int64_t{*start} + i : -1;
                    if (s.floatTables.count(p[2]) != 0) {
                        float v;
                        std::memcpy(&v, payload.data() + 4 * i, 4);
                        if (std::isfinite(v)) Put(p[2], s.floatTables, at, v);
                    } else {
                        int32_t v;
                        std::memcpy(&v, payload.data() + 4 * i, 4);
                        Put(p[2], s.integerTables, at, v);
                    }
                }
                break;
            }
            case CommandKind::kPowerUpClear:
                break;
        }
    }

  private:
    // An element of a table a plant file can hold, or a note (once per table) that it cannot:
    // never taken for another element.
    template <typename T>
    void Put(const std::string& name, std::map<std::string, std::vector<T>>& tables,
             std::optional<int32_t> index, T value) {
        Put(name, tables, index ? int64_t{*index} : -1, value);
    }
    template <typename T>
    void Put(const std::string& name, std::map<std::string, std::vector<T>>& tables, int64_t index,
             T value) {
        if (index < 0 || static_cast<uint64_t>(index) >= kMaxTableLength) {
            if (outsideNoted_.insert(name).second)
                notes.push_back(name + ": an element outside 0.." +
                                std::to_string(kMaxTableLength - 1) +
                                ", which a plant file cannot hold; not learnt");
            return;
        }
        auto& table = tables[name];
        const auto at = static_cast<size_t>(index);
        if (table.size() <= at) table.resize(at + 1);
        table[at] = value;
    }
    std::set<std::string> outsideNoted_;

    void Number(const std::string& name, const std::string& text,
                std::map<std::string, int32_t>& into) {
        if (auto v = Integer(text))
            into[name] = *v;
        else
            notes.push_back(name + ": \"" + text + "\" is no integer; not learnt");
    }
    void Real(const std::string& name, const std::string& text,
              std::map<std::string, float>& into) {
        if (auto v = Float(text))
            into[name] = *v;
        else
            notes.push_back(name + ": \"" + text + "\" is no finite float; not learnt");
    }
};

std::string Hex(const PointRecord& record) {
    return tools::HexBytes(
        std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

// Texts as TOML takes them: bytes above 127 that are no UTF-8 become Latin-1 letters.
std::string Utf8(const std::string& bytes) {
    return tools::Latin1ToUtf8(bytes);
}

// Why a plant file cannot hold a gate of this name, or nothing: the simulator loads names of
// printable ASCII; a ' is one the TOML writer would leave unquoted, and the file unreadable.
std::optional<std::string> NameProblem(const std::string& name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) return "a name with a character outside printable ASCII";
        if (c == '\'') return "a name with a '";
    }
    return std::nullopt;
}

// A text a plant file holds: at most kMaxTextLength bytes once written as UTF-8.
bool Fits(const std::string& text) {
    return Utf8(text).size() <= kMaxTextLength;
}
bool Fits(const std::vector<std::string>& texts) {
    for (const auto& text : texts)
        if (!Fits(text)) return false;
    return true;
}
template <typename T>
bool Fits(const T&) {
    return true;
}

toml::table StationTable(const Station& s, std::vector<std::string>& notes, size_t& gates) {
    toml::table t{{"address", s.address}};
    auto named = [&](const char* key, const auto& map, auto value) {
        toml::table inner;
        for (const auto& [name, v] : map) {
            const std::string shown = s.address + " " + tools::PrintableBytes(name);
            if (auto problem = NameProblem(name)) {
                notes.push_back(shown + ": " + *problem +
                                ", which a plant file cannot hold; "
                                "not learnt");
            } else if (!Fits(v)) {
                notes.push_back(shown + ": a text of more than " + std::to_string(kMaxTextLength) +
                                " bytes, which a plant file cannot hold; not learnt");
            } else {
                inner.insert(name, value(v));
            }
        }
        gates += inner.size();
        if (!inner.empty()) t.insert(key, std::move(inner));
    };
    auto same = [](auto v) { return v; };
    auto real = [](float v) { return static_cast<double>(v); };
    named("integers", s.integers, [](int32_t v) { return static_cast<int64_t>(v); });
    named("floats", s.floats, real);
    named("timers", s.timers, real);
    named("strings", s.strings, [](const std::string& v) { return Utf8(v); });
    named("integer_tables", s.integerTables, [](const std::vector<int32_t>& v) {
        toml::array a;
        for (int32_t x : v) a.push_back(static_cast<int64_t>(x));
        return a;
    });
    named("float_tables", s.floatTables, [](const std::vector<float>& v) {
        toml::array a;
        for (float x : v) a.push_back(static_cast<double>(x));
        return a;
    });
    named("string_tables", s.stringTables, [](const std::vector<std::string>& v) {
        toml::array a;
        for (const auto& x : v) a.push_back(Utf8(x));
        return a;
    });
    named("points", s.points, [](const PointRecord& r) { return toml::table{{"record", Hex(r)}}; });
    auto unit = [](const UnitStatus& u) {
        return toml::table{{"configured", u.configured}, {"enabled", u.enabled}};
    };
    named("digital_units", s.digitalUnits, unit);
    named("analog_units", s.analogUnits, unit);
    named("pid_loops", s.pidLoops, unit);
    named("events", s.events, same);
    return t;
}

}  // namespace

std::vector<std::string> LearnPlant(const std::vector<tools::CaptureEvent>& events,
                                    const std::string& source, std::ostream& plantFile) {
    using tools::CaptureEvent;
    Learner learner;
    struct Pending {
        std::string input, command, reply;
    };
    std::map<std::pair<std::string, int>, Pending> connections;
    auto finish = [&](const std::string& address, Pending& p) {
        if (!p.command.empty()) learner.Exchange(address, p.command, p.reply);
        p.command.clear();
        p.reply.clear();
    };
    for (const auto& e : events) {
        Pending& p = connections[{e.listen, e.connection}];
        if (e.kind == CaptureEvent::kCommand) {
            p.input += e.bytes;
            std::string command;
            while (TakeCommand(p.input, command)) {
                finish(e.listen, p);
                p.command = command;
            }
        } else if (e.kind == CaptureEvent::kReply) {
            p.reply += e.bytes;
        } else if (e.kind == CaptureEvent::kConnect) {
            learner.stations[e.listen].address = e.listen;
        }
    }
    for (auto& [key, p] : connections) finish(key.first, p);

    size_t gates = 0;
    toml::array stations;
    for (const auto& [address, s] : learner.stations)
        stations.push_back(StationTable(s, learner.notes, gates));
    const size_t stationCount = learner.stations.size();
    // The comment is UTF-8 like the rest of the file, whatever the path's bytes.
    std::string shownSource = tools::IsUtf8(source) ? source : Utf8(source);
    for (char& c : shownSource)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one comment line
    plantFile << "# A plant learnt by zeloe-sim --learn from " << shownSource << ": " << gates
              << (gates == 1 ? " gate" : " gates") << " of " << stationCount
              << (stationCount == 1 ? " station" : " stations")
              << ", each with the last value the capture saw.\n\n";
    plantFile << toml::table{{"station", std::move(stations)}} << "\n";
    return learner.notes;
}

}  // namespace zeloe::sim
