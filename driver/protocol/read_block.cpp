#include "protocol/read_block.h"

#include "base/text.h"
#include "host/messages.h"
#include "protocol/command_text.h"
#include "protocol/decode_reply.h"
#include "protocol/exchange.h"
#include "protocol/gate_access.h"

namespace zeloe {

int32_t ReadBlock(HostRequest* host) {
    const GateRequest request = TakeGateRequest(*host);
    const ParsedGate& gate = request.gate;
    if (request.link.socket == 0) return kNoReply;
    // More elements than a block gate may have would not fit the reply: refused unsent.
    if (request.count > kMaxBlockElements) return kRefused;

    // The range command goes out whatever the kind; the kind only decides what is stored.
    if (!gate.valid || !gate.hasIndex) return kRefused;
    const auto end = static_cast<uint16_t>(gate.index + request.count);

    char command[kCommandSize];
    TextBuilder text(command, sizeof command);
    CommandFields fields;
    fields.table = gate.table;
    fields.end = end;
    fields.start = gate.index;
    if (!FormatCommand(kRangeReadShape, fields, text)) return kRefused;

    char reply[kReplySize];
    uint16_t replyLength = 0;
    // The elements come as raw 4-byte values, whatever the kind: the reply's length is fixed.
    // A single element is read as text, so its reply is taken as text is.
    const uint16_t wholeReply =
        request.count == 1 ? kTextReply : static_cast<uint16_t>(kPayloadOffset + 4 * request.count);
    Result result =
        ExchangeCommand(request.link, gate.name, command, static_cast<uint16_t>(text.Length()),
                        wholeReply, reply, &replyLength);
    if (result == kOk) {
        const int payloadLength = replyLength > kPayloadOffset ? replyLength - kPayloadOffset : 0;
        // A block read has no point record: point and status kinds store nothing.
        if (!DecodeReadReply(gate, request.count, request.hostValue, reply + kPayloadOffset,
                             payloadLength, nullptr)) {
            Report<msg::kReplyTooShort>(gate.table);
            result = kRefused;
        }
    }
    if (result == kNoReply) Report<msg::kBlockReadFailed>(gate.station);
    return result;
}

}  // namespace zeloe
