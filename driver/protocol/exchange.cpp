#include "protocol/exchange.h"

#include <cstring>

#include "host/messages.h"

namespace zeloe {
namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kRetryPauseMs = 10;
constexpr uint8_t kStatusPowerUp = 4;
constexpr uint8_t kStatusBlockFailed = 32;
constexpr char kUnknownDefinition[] = "definition unknown";

}  // namespace

Result ExchangeCommand(const Link& link, const char* gateName, const char* command, uint16_t length,
                       uint16_t wholeReplyBytes, char* reply, uint16_t* replyLength) {
    Result result = kNoReply;

    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            Report<msg::kRetry>(attempt);
            platform::SleepMs(kRetryPauseMs);
        }
        const ReplyShape shape{wholeReplyBytes, attempt > 0, false};
        const int32_t count = SendAndReceive(link, command, length, reply, kReplySize, shape);
        if (count == 0) {
            Report<msg::kAttemptWithoutReply>();
            reply[0] = 0;
            continue;
        }
        // count <= kReplySize - 1, so the terminator lies inside the buffer; a one-byte reply
        // gets an empty payload rather than whatever an earlier reply left at byte 2.
        reply[count] = 0;
        if (count < kPayloadOffset) reply[kPayloadOffset] = 0;
        *replyLength = static_cast<uint16_t>(count);

        const auto status = static_cast<uint8_t>(reply[0]);
        if (status == 0) return kOk;

        char* text = reply + kPayloadOffset;
        Report<msg::kControllerError>(text);

        if (status == kStatusPowerUp && !PowerUpClear(link)) continue;

        if (char* unknown = std::strstr(text, kUnknownDefinition); unknown != nullptr) {
            *unknown = 0;
            // The error text without its first character, up to the cut.
            Report<msg::kGateNotDefined>(unknown > text ? text + 1 : unknown);
        }
        if (status == kStatusBlockFailed) Report<msg::kBlockFailed>(gateName);
        reply[0] = 0;
        result = kRefused;
    }
    return result;
}

}  // namespace zeloe
