#include "protocol/point_record.h"

#include <cstring>

#include "base/text.h"
#include "host/messages.h"
#include "protocol/command_text.h"
#include "protocol/exchange.h"

namespace zeloe {

Result ReadPointRecord(const Link& link, const char* gateName, uint16_t* replyLength,
                       PointRecord& record) {
    char command[kCommandSize];
    TextBuilder text(command, sizeof command);
    if (!FormatCommand(kPointReadShape, {gateName}, text)) return kRefused;

    char reply[kReplySize];
    uint16_t received = 0;
    // A successful reply counts only whole, so the record is never built from part of one.
    const Result result =
        ExchangeCommand(link, gateName, command, static_cast<uint16_t>(text.Length()),
                        kPayloadOffset + kPointRecordSize, reply, &received);
    if (received != 0) *replyLength = received;
    if (result != kOk) return result;

    record.bytes[kUnitNotConfigured] = static_cast<uint8_t>(reply[2]);
    record.bytes[kEnabled] = static_cast<uint8_t>(reply[3]);
    if (record.bytes[kUnitNotConfigured] != 0) {
        Report<msg::kPointUnitNotConfigured>();
        return kRefused;
    }
    if (record.bytes[kEnabled] == 0) Report<msg::kPointNotEnabled>(gateName);
    std::memcpy(record.bytes + 2, reply + 4, kPointRecordSize - 2);
    return kOk;
}

Result WritePointRecord(const Link& link, const char* gateName, bool analog, const void* hostValue,
                        PointRecord& record, uint16_t* replyLength) {
    const auto* value = static_cast<const uint8_t*>(hostValue);
    if (analog) {
        std::memcpy(record.bytes + kAnalogValue, value, 4);
    } else {
        uint16_t word;
        std::memcpy(&word, value + 2, sizeof word);
        if (word != 0) {
            record.bytes[kStateBits] |= kDigitalStateBit;
        } else {
            record.bytes[kStateBits] &= static_cast<uint8_t>(~kDigitalStateBit);
        }
    }

    char command[kCommandSize];
    TextBuilder text(command, sizeof command);
    if (!FormatCommand(kPointWriteShape, {gateName}, text)) return kRefused;
    text.Bytes(record.bytes, kPointRecordSize);
    if (text.Overflowed()) return kRefused;

    char reply[kReplySize];
    uint16_t received = 0;
    const Result result =
        ExchangeCommand(link, gateName, command, static_cast<uint16_t>(text.Length()), kTextReply,
                        reply, &received);
    if (received != 0) *replyLength = received;
    return result;
}

}  // namespace zeloe
