#include "protocol/read_gate.h"

#include "base/text.h"
#include "host/messages.h"
#include "protocol/command_text.h"
#include "protocol/decode_reply.h"
#include "protocol/exchange.h"
#include "protocol/gate_access.h"
#include "protocol/point_record.h"

namespace zeloe {
namespace {

struct Reply {
    char bytes[kReplySize];
    uint16_t length = 0;  // 0 until a reply arrives

    int PayloadLength() const { return length > kPayloadOffset ? length - kPayloadOffset : 0; }
    char* Payload() { return bytes + kPayloadOffset; }
};

Result Exchange(const GateRequest& request, const TextBuilder& command, Reply& reply) {
    return ExchangeCommand(request.link, request.gate.name, command.Data(),
                           static_cast<uint16_t>(command.Length()), kTextReply, reply.bytes,
                           &reply.length);
}

// Texts longer than 80 characters are cut to 80, whatever the exchange's result; after an
// error reply the text is the controller's error text.
void LimitTextLength(Reply& reply, const char* name) {
    if (reply.length <= kPayloadOffset) return;  // no text received
    if (BoundedLength(reply.Payload(), kReplySize - kPayloadOffset) <= kMaxTextLength) return;
    Report<msg::kTextTooLong>(name);
    reply.Payload()[kMaxTextLength] = 0;
}

// Unit and PID loop status: two flags, handed back in the first two record bytes.
Result ReadStatus(const GateRequest& request, const TextBuilder& command,
                  const MessageEntry& notConfigured, PointRecord& record) {
    Reply reply;
    const Result result = Exchange(request, command, reply);
    if (result != kOk) return result;
    if (reply.length < kPayloadOffset + 2) {
        Report<msg::kReplyTooShort>(request.gate.name);
        return kRefused;
    }
    record.bytes[kUnitNotConfigured] = static_cast<uint8_t>(reply.bytes[2]);
    record.bytes[kEnabled] = static_cast<uint8_t>(reply.bytes[3]);
    if (record.bytes[kUnitNotConfigured] != 0) ReportWithoutArguments(notConfigured);
    if (record.bytes[kEnabled] == 0) Report<msg::kStatusNotEnabled>(request.gate.name);
    return kOk;
}

}  // namespace

int32_t ReadGate(HostRequest* host) {
    const GateRequest request = TakeGateRequest(*host);
    const ParsedGate& gate = request.gate;
    if (request.link.socket == 0) return kNoReply;
    if (!gate.valid) return kRefused;
    if (IsTableKind(gate.kind) && !gate.hasIndex) return kRefused;

    if (gate.kind == kNoGate) return kRefused;  // letter and host data type form no gate: silent
    const GateKindInfo& kind = KindInfo(gate.kind);

    Reply reply;
    PointRecord record{};
    const PointRecord* filled = nullptr;
    Result result = kRefused;
    if (kind.readShape == kPointReadShape) {
        result = ReadPointRecord(request.link, gate.name, &reply.length, record);
        filled = &record;
    } else {
        char command[kCommandSize];
        TextBuilder text(command, sizeof command);
        if (!FormatCommand(kind.readShape, {gate.name, gate.table, gate.index}, text))
            return kRefused;
        if (kind.codec == ValueCodec::kStatusFlags) {
            result = ReadStatus(request, text, *kind.notConfigured, record);
            filled = &record;
        } else {
            result = Exchange(request, text, reply);
            if (kind.codec == ValueCodec::kText) LimitTextLength(reply, MessageName(gate));
        }
    }

    if (result == kOk && !DecodeReadReply(gate, request.count, request.hostValue, reply.Payload(),
                                          reply.PayloadLength(), filled)) {
        Report<msg::kReplyTooShort>(MessageName(gate));
        result = kRefused;
    }
    if (result == kNoReply) Report<msg::kReadFailed>(gate.station);
    return result;
}

}  // namespace zeloe
