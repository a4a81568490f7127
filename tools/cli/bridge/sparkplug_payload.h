// Sparkplug B payloads as the bridge sees them, encoded and decoded with libprotobuf from the
// project's schema (sparkplug_b.proto). No MQTT here, so that the encoding is tested alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zeloe::cli::bridge::sparkplug {

// The Sparkplug B data types the bridge uses.
enum DataType : uint32_t {
    kInt32 = 3,
    kInt64 = 4,
    kUInt64 = 8,
    kFloat = 9,
    kDouble = 10,
    kBoolean = 11,
    kString = 12,
};

// No value, an integer (Int32, Int64, UInt64), a number (Float, Double), a flag or a text.
using Value = std::variant<std::monostate, int64_t, double, bool, std::string>;

struct Metric {
    std::string name;  // empty: known by its alias alone
    std::optional<uint64_t> alias;
    std::optional<uint64_t> timestamp;  // ms since 1970
    uint32_t datatype = 0;
    bool isNull = false;
    Value value;
    std::vector<std::pair<std::string, std::string>> properties;  // String properties
};

struct Payload {
    std::optional<uint64_t> timestamp;
    std::optional<uint64_t> seq;
    std::vector<Metric> metrics;
};

std::string Encode(const Payload& payload);
// Nothing when the bytes are no Sparkplug B payload.
std::optional<Payload> Decode(std::string_view bytes);

}  // namespace zeloe::cli::bridge::sparkplug
