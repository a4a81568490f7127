/*
 * Converts gate values between their raw value buffers and the bridge's JSON payloads, and checks
 * names and prefixes before they become MQTT topics. On the way out, StateOfValue reads a buffer
 * by host type: integer and float use the first 4 bytes, on/off and status words use bytes 2 and
 * 3, and text is Latin-1 up to its first zero. The payload builders then wrap that state in JSON.
 * On the way in, ParseWritePayload screens a write, tries it as JSON through JsonValue and
 * otherwise as plain text through PlainValue. Both paths fill a WriteValue with the same byte
 * layout that StateOfValue reads back.
 */
#include "payload.h"

#include <mosquitto.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/number_text.h"
#include "float_range.h"
#include "gate/kinds.h"

namespace zeloe::cli::bridge {
namespace {

// A float as the shortest decimal that reads back as the same float, as a JSON number: 0.1f
// is published as 0.1, not as the double 0.10000000149011612.
Json FloatJson(float number) {
    char text[32];
    // to_chars on a float writes the shortest decimal that reads back as that float, which is
    // narrower than the double's own shortest form.
    const auto [end, error] = std::to_chars(text, text + sizeof text, number);
    if (error != std::errc()) return Json(static_cast<double>(number));
    double shortest = 0;
    // Reading that text as a double gives the double nearest 0.1, which the JSON writer prints as
    // 0.1.
    std::from_chars(text, end, shortest);
    return Json(shortest);
}

std::string Dump(const Json& json) {
    // Texts were made UTF-8 before; a controller text never breaks the payload.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool HoldsLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

std::string TypeName(int32_t hostType) {
    switch (hostType) {
        case HostInteger:
            return "an integer gate";
        case HostFloat:
            return "a float gate";
        case HostOnOff:
            return "an on/off gate";
        case HostText:
            return "a text gate";
        default:
            return "this gate";
    }
}

// A text to write, in bytes for the driver.
std::variant<WriteValue, std::string> TextValue(const std::string& utf8) {
    const auto bytes = Utf8ToLatin1(utf8);
    // An empty result means the text has no Latin-1 form and cannot reach the driver.
    if (!bytes) return std::string("a text with characters beyond Latin-1 (or no UTF-8)");
    // The limit counts Latin-1 bytes, so a two-byte UTF-8 "é" counts once.
    if (bytes->size() > kMaxTextLength)
        return "a text of " + std::to_string(bytes->size()) +
               " characters; the gate takes at most " + std::to_string(kMaxTextLength);
    if (HoldsLineEnd(*bytes)) return std::string("a text with a carriage return or line feed");
    // A zero would cut the text short, since StateOfValue reads a text gate only up to its first
    // zero.
    if (bytes->find('\0') != std::string::npos) return std::string("a text with a zero byte");
    WriteValue write;
    // The reported value keeps the caller's UTF-8, while the buffer holds the Latin-1 bytes.
    std::memcpy(write.buffer.data(), bytes->data(), bytes->size());
    write.value = utf8;
    return write;
}

// Plain text that parses as the gate's type, by the command line's own rules.
std::variant<WriteValue, std::string> PlainValue(int32_t hostType, const std::string& text) {
    // Text gates skip ParseValue; their bytes come from TextValue alone.
    if (hostType == HostText) return TextValue(text);
    WriteValue write;
    if (auto problem = ParseValue(hostType, text, write.buffer)) return *problem;
    // The value reported is what StateOfValue reads back from the parsed buffer. It sets no value
    // for a NaN or infinite float, so the null check below refuses those.
    write.value = StateOfValue(hostType, write.buffer).value;
    if (write.value.is_null()) return "not a finite number: " + text;
    return write;
}

std::variant<WriteValue, std::string> JsonValue(int32_t hostType, const Json& json,
                                                std::string_view payload) {
    // A JSON string is parsed by the plain rules, so "\"12\"" writes 12 to an integer gate.
    if (json.is_string()) return PlainValue(hostType, json.get<std::string>());
    WriteValue write;
    switch (hostType) {
        case HostInteger: {
            if (!json.is_number()) break;
            int64_t whole;
            if (json.is_number_float()) {
                const double number = json.get<double>();
                if (std::trunc(number) != number) break;  // 1.5 is no integer; 5.0 is
                // Out-of-range doubles become INT64_MAX instead of being cast, so the range check
                // below refuses them. For example, 3e9 becomes INT64_MAX and is refused.
                if (number < INT32_MIN || number > INT32_MAX)
                    whole = INT64_MAX;
                else
                    whole = static_cast<int64_t>(number);
            } else if (json.is_number_unsigned()) {
                // Unsigned values above INT32_MAX take the same INT64_MAX path, keeping the
                // conversion to int64 within range.
                whole = json.get<uint64_t>() > INT32_MAX
                            ? INT64_MAX
                            : static_cast<int64_t>(json.get<uint64_t>());
            } else {
                whole = json.get<int64_t>();
            }
            // Every branch meets here, so -5 passes while 2147483648 is refused with the payload
            // quoted.
            if (whole < INT32_MIN || whole > INT32_MAX)
                return std::string("outside the 32-bit range: ") + std::string(payload);
            const auto value = static_cast<int32_t>(whole);
            std::memcpy(write.buffer.data(), &value, 4);
            write.value = value;
            return write;
        }
        case HostFloat: {
            if (!json.is_number()) break;
            // An empty result from AsFloat is taken as a double that no float can hold, such as
            // 1e300.
            const auto number = tools::AsFloat(json.get<double>());
            if (!number)
                return std::string("outside the range of a float: ") + std::string(payload);
            const float value = *number;
            std::memcpy(write.buffer.data(), &value, 4);
            // The value is reported through FloatJson, so a written 0.1 is reported as 0.1.
            write.value = FloatJson(value);
            return write;
        }
        case HostOnOff: {
            bool on;
            if (json.is_boolean()) {
                on = json.get<bool>();
            } else if (json.is_number() && (json.get<double>() == 0 || json.get<double>() == 1)) {
                on = json.get<double>() == 1;
            } else {
                break;
            }
            const uint16_t word = on ? 1 : 0;
            // The word goes in bytes 2 and 3, where StateOfValue reads on/off gates.
            std::memcpy(write.buffer.data() + 2, &word, 2);
            write.value = on;
            return write;
        }
        case HostText:
            // A number or a word in JSON is a text all the same: the payload as it came.
            return TextValue(std::string(payload));
        default:
            break;
    }
    // This is reached only through a break, when the JSON kind does not fit an integer, float or
    // on/off gate; any other type is a status gate. For example, {"a":1} on a float gate is
    // refused as not a value for a float gate.
    if (hostType != HostInteger && hostType != HostFloat && hostType != HostOnOff)
        return std::string("a status gate cannot be written");
    return std::string("not a value for ") + TypeName(hostType) + ": " + std::string(payload);
}

}  // namespace

GateState StateOfValue(int32_t hostType, const ValueBuffer& value) {
    GateState state;
    switch (hostType) {
        case HostInteger: {
            int32_t number;
            std::memcpy(&number, value.data(), 4);
            state.value = number;
            break;
        }
        case HostFloat: {
            float number;
            std::memcpy(&number, value.data(), 4);
            // NaN or infinity leaves value unset and sets an error in its place.
            if (std::isfinite(number)) {
                state.value = FloatJson(number);
            } else {
                state.error = std::isnan(number) ? "the value is not a number (NaN)"
                                                 : "the value is infinite";
            }
            break;
        }
        case HostOnOff: {
            uint16_t word;
            std::memcpy(&word, value.data() + 2, 2);
            state.value = word != 0;
            break;
        }
        case HostStatusWord: {
            uint16_t word;
            std::memcpy(&word, value.data() + 2, 2);
            state.value = word;
            break;
        }
        case HostText:
            // strnlen stops at the buffer's end when the text fills it with no zero.
            state.value = Latin1ToUtf8(std::string_view(
                reinterpret_cast<const char*>(value.data()),
                strnlen(reinterpret_cast<const char*>(value.data()), value.size())));
            break;
        default:
            state.error = "no value for this host data type";
            break;
    }
    return state;
}

const char* QualityText(Quality quality) {
    switch (quality) {
        case Quality::kGood:
            return "good";
        case Quality::kStale:
            return "stale";
        case Quality::kBad:
            return "bad";
    }
    // This is reached only for a Quality outside the three named values.
    return "bad";
}

std::string ValuePayload(const GateState& state, const std::string& time) {
    Json json = {
        {"value", state.value}, {"result", state.result}, {"quality", QualityText(state.quality)}};
    if (!state.error.empty()) json["error"] = Latin1ToUtf8(state.error);
    json["time"] = time;
    // An empty goodTime is published as JSON null, not as an empty string.
    json["good_time"] = state.goodTime.empty() ? Json(nullptr) : Json(state.goodTime);
    return Dump(json);
}

std::string MessagePayload(int category, std::string_view text, const std::string& time,
                           int repeated, bool ended) {
    Json json = {{"category", category}, {"text", Latin1ToUtf8(text)}, {"time", time}};
    // The keys appear only when set, so a first publication carries neither repeated nor ended.
    if (repeated > 0) json["repeated"] = repeated;
    if (ended) json["ended"] = true;
    return Dump(json);
}

std::string HealthPayload(const Health& h, const std::string& time) {
    // Rounds to one decimal: 12.345 becomes 123.45, then 123, then 12.3.
    return Dump({{"cycle_ms", std::round(h.cycleMs * 10) / 10},
                 {"reads", h.reads},
                 {"gates", h.gates},
                 {"stale", h.stale},
                 {"bad", h.bad},
                 {"buffer", h.bufferFill},
                 {"dropped", h.dropped},
                 {"writes_waiting", h.writesWaiting},
                 {"time", time}});
}

Json SentValue(int32_t hostType, const ValueBuffer& buffer) {
    // Floats go through FormatFloatText and ParseFloatBits, and the float that round trip yields
    // is reported. When formatting fails, the result is null.
    if (hostType != HostFloat) return StateOfValue(hostType, buffer).value;
    float number;
    std::memcpy(&number, buffer.data(), 4);
    char text[kFloatTextSize];
    if (!FormatFloatText(number, text)) return nullptr;
    const uint32_t bits = ParseFloatBits(text);
    std::memcpy(&number, &bits, 4);
    return FloatJson(number);
}

std::string WriteOutcomePayload(int32_t result, const std::optional<Json>& value,
                                const std::string& error, const std::string& time) {
    Json json = {{"result", result}};
    if (value) json["value"] = *value;
    if (!error.empty()) json["error"] = Latin1ToUtf8(error);
    json["time"] = time;
    return Dump(json);
}

std::variant<WriteValue, std::string> ParseWritePayload(int32_t hostType,
                                                        std::string_view payload) {
    // Oversized payloads are refused before any parsing.
    if (payload.size() > kMaxWritePayload)
        return "a payload of " + std::to_string(payload.size()) + " bytes; at most " +
               std::to_string(kMaxWritePayload) + " are taken";
    if (hostType != HostInteger && hostType != HostFloat && hostType != HostOnOff &&
        hostType != HostText)
        return std::string("a status gate cannot be written");
    // The JSON reader would stop at a zero byte and take what came before it as the value: a
    // payload with one, or with a line end, is refused whole (a text gate says why in its words).
    const bool zero = payload.find('\0') != std::string_view::npos;
    if (zero || payload.find_first_of("\r\n") != std::string_view::npos) {
        // A text gate hands the payload to TextValue, whose message names the zero byte or line
        // end in text terms.
        if (hostType == HostText) return TextValue(std::string(payload));
        return std::string(zero ? "a payload with a zero byte"
                                : "a payload with a carriage return or line feed");
    }
    // With exceptions off, a failed parse yields a discarded value instead of throwing. A payload
    // such as on, which is not JSON, then falls to the plain rules.
    const Json json = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (!json.is_discarded()) return JsonValue(hostType, json, payload);
    return PlainValue(hostType, std::string(payload));
}

std::optional<std::string> TopicLevelProblem(const std::string& address) {
    // Each check names the first problem found in the level.
    if (address.empty()) return std::string("an empty topic level");
    if (const size_t at = address.find_first_of("+#/"); at != std::string::npos)
        return "\"" + address + "\" holds " + address[at] +
               ", which an MQTT topic level cannot hold";
    for (char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return "\"" + address + "\" holds a control character or one beyond ASCII";
    return std::nullopt;
}

std::optional<std::string> NameProblem(const std::string& name) {
    size_t start = 0;
    std::string last;
    for (;;) {
        // Each level between slashes is checked in turn, so "a//b" is refused for its empty middle
        // level. After the loop, last holds the final level.
        const size_t slash = name.find('/', start);
        last = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (auto problem = TopicLevelProblem(last)) return problem;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    const std::string first = name.substr(0, name.find('/'));
    // A name whose first level is station, such as "station/x", is refused like the three fixed
    // names.
    if (name == "status" || name == "messages" || name == "bridge" || first == "station")
        return "name \"" + name + "\" is a topic of the bridge's own";
    // Only names with more than one level are refused here, so a plain "set" passes.
    if (name.find('/') != std::string::npos && (last == "set" || last == "write"))
        return "name \"" + name + "\" ends in " + last + ", as the bridge's write topics do";
    return std::nullopt;
}

std::optional<std::string> MqttStringProblem(const std::string& what, const std::string& text,
                                             bool utf8) {
    // 65535 is the largest length MQTT's two-byte length prefix can carry.
    if (text.size() > 65535)
        return what + " of " + std::to_string(text.size()) + " bytes; MQTT carries at most 65535";
    if (utf8 &&
        mosquitto_validate_utf8(text.data(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return what + " is not UTF-8 (or holds a zero or control character), as MQTT requires";
    return std::nullopt;
}

std::optional<std::string> PrefixProblem(const std::string& prefix) {
    if (prefix.empty()) return std::string("the prefix is empty");
    if (prefix.size() > kMaxPrefixBytes)
        return "a prefix of " + std::to_string(prefix.size()) + " bytes; at most " +
               std::to_string(kMaxPrefixBytes) + " are taken";
    if (auto problem = MqttStringProblem("the prefix", prefix, true)) return problem;
    // A leading, trailing or doubled slash would make an empty topic level.
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string::npos)
        return "the prefix \"" + prefix + "\" has an empty topic level";
    if (prefix.find_first_of("+#") != std::string::npos)
        return "the prefix \"" + prefix + "\" holds + or #, which MQTT topics cannot";
    // MQTT brokers reserve topics that begin with $ for their own use.
    if (prefix.front() == '$') return "the prefix \"" + prefix + "\" begins with $ (broker topics)";
    for (char c : prefix)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the prefix \"" + prefix + "\" holds a control character";
    return std::nullopt;
}

}  // namespace zeloe::cli::bridge
