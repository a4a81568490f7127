#include "capture.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "byte_text.h"
#include "text_file.h"

namespace zeloe::tools {
namespace {

using Json = nlohmann::json;

// Captures of long runs are large, but not this large.
constexpr size_t kMaxCaptureBytes = size_t{256} << 20;
// One event holds at most one read of the tap (16 KiB) as text and as hex.
constexpr size_t kMaxCaptureLine = size_t{1} << 20;
// A reply later than an hour is no reply a replay waits for.
constexpr int kMaxReplyMs = 3600 * 1000;

std::string Round(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::optional<std::string> FromHex(const std::string& hex, std::string& bytes) {
    bytes.clear();
    for (size_t at = 0; at < hex.size();) {
        if (hex[at] == ' ') {
            ++at;
            continue;
        }
        if (at + 1 >= hex.size()) return "odd number of hex digits";
        const std::string pair = hex.substr(at, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return "\"" + pair + "\" is not a hex byte";
        bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
        at += 2;
    }
    return std::nullopt;
}

}  // namespace

std::string CaptureLine(const CaptureEvent& e) {
    // Keys in a fixed order, numbers with fixed decimals: a capture reads the same every time.
    std::string out =
        "{\"t\":" + Round(e.t, 3) + ",\"connection\":" + std::to_string(e.connection) +
        ",\"listen\":" + Json(e.listen).dump() + ",\"controller\":" + Json(e.controller).dump();
    switch (e.kind) {
        case CaptureEvent::kConnect:
            out += ",\"event\":\"connect\"";
            break;
        case CaptureEvent::kRefused:
            out += ",\"event\":\"refused\",\"why\":" + Json(e.why).dump();
            break;
        case CaptureEvent::kClosed:
            out += ",\"event\":\"closed\",\"by\":" + Json(e.by).dump() +
                   ",\"reset\":" + (e.reset ? "true" : "false");
            break;
        case CaptureEvent::kCommand:
        case CaptureEvent::kReply:
            out += std::string(",\"direction\":\"") +
                   (e.kind == CaptureEvent::kCommand ? "command" : "reply") +
                   "\",\"text\":" + Json(Latin1ToUtf8(e.bytes)).dump() + ",\"hex\":\"" +
                   HexBytes(e.bytes) + "\"";
            if (e.kind == CaptureEvent::kReply && e.replyMs >= 0)
                out += ",\"reply_ms\":" + Round(e.replyMs, 1);
            break;
    }
    return out + "}";
}

std::optional<std::string> ForEachCaptureEvent(
    const std::string& path, const std::function<void(const CaptureEvent& event)>& take,
    bool emptyIsFine) {
    size_t count = 0;
    double lastT = 0;
    auto problem = ForEachLine(
        path, kMaxCaptureBytes, kMaxCaptureLine,
        [&](int number, const std::string& line) -> std::optional<std::string> {
            const std::string where = path + ":" + std::to_string(number) + ": ";
            if (line.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
            Json json;
            try {
                json = Json::parse(line);
            } catch (const Json::parse_error& error) {
                // The parser's byte count, not its exception text: the user needs the place.
                return where + "not a JSON line (unreadable at character " +
                       std::to_string(error.byte) +
                       "); a capture is the file zeloe tap --log writes";
            }
            if (!json.is_object()) return where + "not a JSON object";
            CaptureEvent e;
            auto need = [&](const char* key) -> const Json* {
                const auto it = json.find(key);
                return it == json.end() ? nullptr : &*it;
            };
            const Json* t = need("t");
            const Json* connection = need("connection");
            const Json* listen = need("listen");
            if (t == nullptr || !t->is_number() || !std::isfinite(t->get<double>()))
                return where + "no time \"t\" (seconds)";
            if (connection == nullptr || !connection->is_number_integer())
                return where + "no \"connection\" number";
            if (listen == nullptr || !listen->is_string())
                return where + "no \"listen\" address (a capture of an older tap?)";
            e.t = t->get<double>();
            // The tap writes its events in the order they happened, from its start on.
            if (e.t < 0) return where + "a negative time \"t\"";
            if (e.t < lastT) return where + "earlier than the line before (events out of order)";
            lastT = e.t;
            e.connection = connection->get<int>();
            e.listen = listen->get<std::string>();
            if (const Json* controller = need("controller"); controller && controller->is_string())
                e.controller = controller->get<std::string>();

            const Json* event = need("event");
            const Json* direction = need("direction");
            if (event != nullptr && event->is_string()) {
                const std::string kind = event->get<std::string>();
                if (kind == "connect") {
                    e.kind = CaptureEvent::kConnect;
                } else if (kind == "refused") {
                    e.kind = CaptureEvent::kRefused;
                    if (const Json* why = need("why"); why && why->is_string()) e.why = *why;
                } else if (kind == "closed") {
                    e.kind = CaptureEvent::kClosed;
                    const Json* by = need("by");
                    if (by == nullptr || !by->is_string() || (*by != "host" && *by != "controller"))
                        return where + "a close without \"by\": \"host\" or \"controller\"";
                    e.by = by->get<std::string>();
                    if (const Json* reset = need("reset"); reset && reset->is_boolean())
                        e.reset = *reset;
                } else {
                    return where + "unknown event \"" + kind + "\"";
                }
            } else if (direction != nullptr && direction->is_string()) {
                if (*direction == "command") {
                    e.kind = CaptureEvent::kCommand;
                } else if (*direction == "reply") {
                    e.kind = CaptureEvent::kReply;
                } else {
                    return where + "unknown direction \"" + direction->get<std::string>() + "\"";
                }
                const Json* hex = need("hex");
                if (hex == nullptr || !hex->is_string()) return where + "no \"hex\" bytes";
                if (auto bad = FromHex(hex->get<std::string>(), e.bytes)) return where + *bad;
                if (const Json* ms = need("reply_ms"); ms && ms->is_number()) {
                    e.replyMs = *ms;
                    if (!std::isfinite(e.replyMs) || e.replyMs < 0 || e.replyMs > kMaxReplyMs)
                        return where + "\"reply_ms\" is not 0.." + std::to_string(kMaxReplyMs) +
                               " ms";
                }
            } else {
                return where + "neither an \"event\" nor a \"direction\"";
            }
            take(e);
            ++count;
            return std::nullopt;
        });
    if (problem) return problem;
    if (count == 0 && !emptyIsFine) return path + ": no events (an empty capture)";
    return std::nullopt;
}

std::optional<std::string> ReadCapture(const std::string& path, std::vector<CaptureEvent>& events) {
    return ForEachCaptureEvent(path, [&](const CaptureEvent& e) { events.push_back(e); });
}

}  // namespace zeloe::tools
