// What `zeloe bridge` puts on MQTT and takes from it: JSON payloads of gate values, driver
// messages and write outcomes, the values of write requests, and topic checks. No MQTT and no
// driver here, so that every rule can be tested alone.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "byte_text.h"
#include "values.h"

namespace zeloe::cli::bridge {

// Keys stay in the order written: value (or result) first, time last.
using Json = nlohmann::ordered_json;

// The largest write request taken.
constexpr size_t kMaxWritePayload = 1024;
// The longest text the driver writes whole.
constexpr size_t kMaxTextLength = 80;

// Controller texts are bytes; they go to MQTT as Latin-1 read into UTF-8, which loses nothing,
// and come back through Utf8ToLatin1 for a write.
using tools::Latin1ToUtf8;
using tools::Utf8ToLatin1;

// How far a published value can be trusted: read now; the last good one, not read now (the
// station did not answer or is left alone); none to trust (the controller refused the gate, or
// nothing good was read yet).
enum class Quality { kGood, kStale, kBad };
const char* QualityText(Quality quality);

// A gate's state as published: the driver's result, the value (null when there is none), its
// quality and, for a failure, a short error text; when the last good read was.
struct GateState {
    int32_t result = 0;
    Json value;
    std::string error;
    Quality quality = Quality::kGood;
    std::string goodTime;  // empty: no good read yet

    // What a subscriber is told again when it changes (the times change with every read).
    bool operator==(const GateState& other) const {
        return result == other.result && value == other.value && error == other.error &&
               quality == other.quality;
    }
};

// The state of a read that succeeded: a number, true/false or a text by host data type. A
// float that is no finite number has no JSON number: null, with the error saying so.
GateState StateOfValue(int32_t hostType, const ValueBuffer& value);

// {"value": ..., "result": ..., "quality": ..., ["error": ...,] "time": ..., "good_time": ...}:
// `time` is the last attempt's, `good_time` the last good read's (null before the first).
std::string ValuePayload(const GateState& state, const std::string& time);
// {"category": ..., "text": ..., "time": ...}; for a message that came again, "repeated" says
// how often since it was last published, and "ended": true when it no longer comes.
std::string MessagePayload(int category, std::string_view text, const std::string& time,
                           int repeated = 0, bool ended = false);

// The bridge's health, every --refresh.
struct Health {
    double cycleMs = 0;
    size_t reads = 0;  // in the last cycle
    size_t gates = 0, stale = 0, bad = 0;
    size_t bufferFill = 0, dropped = 0, writesWaiting = 0;
};
std::string HealthPayload(const Health& health, const std::string& time);

// The value the controller holds after a write of this buffer: what the driver sends of it (a
// float as its text of seven digits, which the controller reads back), as published.
Json SentValue(int32_t hostType, const ValueBuffer& buffer);
// {"result": ..., "value": ..., ["error": ...,] "time": ...}; the value is left out when the
// request had none that could be taken.
std::string WriteOutcomePayload(int32_t result, const std::optional<Json>& value,
                                const std::string& error, const std::string& time);

// A write request taken apart: the bytes for the driver and the value as it is reported.
struct WriteValue {
    ValueBuffer buffer{};
    Json value;
};

// The value a /set payload asks for, for a gate of this host data type: a JSON value, or plain
// text that parses as the type. A text for every refusal.
std::variant<WriteValue, std::string> ParseWritePayload(int32_t hostType, std::string_view payload);

// The bridge's own topics add at most this much to the prefix.
constexpr size_t kMaxPrefixBytes = 1024;
// An MQTT string (client id, user name, password): at most 65,535 bytes, and, but for the
// password, UTF-8 without a zero character. `what` names it in the answer.
std::optional<std::string> MqttStringProblem(const std::string& what, const std::string& text,
                                             bool utf8);

// Why `address` cannot be one topic level (empty, '+', '#', '/', or not UTF-8), or nothing.
std::optional<std::string> TopicLevelProblem(const std::string& address);
// Why a gate's name (name= or its address) cannot follow the prefix in its topics: a level
// TopicLevelProblem refuses, or a name of the bridge's own topics (status, messages, bridge,
// station/...) or one that ends in set or write. Names may have several levels.
std::optional<std::string> NameProblem(const std::string& name);
// Why `prefix` cannot begin the bridge's topics, or nothing. It may have several levels.
std::optional<std::string> PrefixProblem(const std::string& prefix);

}  // namespace zeloe::cli::bridge
