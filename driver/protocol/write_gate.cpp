#include "protocol/write_gate.h"

#include <cstring>

#include "base/number_text.h"
#include "base/text.h"
#include "host/messages.h"
#include "protocol/command_text.h"
#include "protocol/decode_reply.h"
#include "protocol/exchange.h"
#include "protocol/gate_access.h"
#include "protocol/point_record.h"

namespace zeloe {
namespace {

constexpr char kNotFinite[] = "value is not a finite number";
constexpr char kLineEndInText[] = "text holds a carriage return or line feed";

int32_t IntegerValue(const void* value) {
    int32_t number;
    std::memcpy(&number, value, sizeof number);
    return number;
}

float FloatValue(const void* value) {
    float number;
    std::memcpy(&number, value, sizeof number);
    return number;
}

// The host's text, at most 80 characters: longer texts are cut (with the read side's message)
// so that the command always fits its buffer.
void TakeHostText(const void* value, const char* name, char (&text)[kMaxTextLength + 1]) {
    const auto* source = static_cast<const char*>(value);
    const int length = BoundedLength(source, kMaxTextLength + 1);
    if (length > kMaxTextLength) Report<msg::kTextTooLong>(name);
    const int kept = length > kMaxTextLength ? kMaxTextLength : length;
    std::memcpy(text, source, static_cast<size_t>(kept));
    text[kept] = 0;
}

// The controller ends a command at a carriage return, and a line feed is as good as one to
// some firmware: a text holding either would carry a second command the host never asked for.
bool HoldsLineEnd(const char* text) {
    for (; *text != 0; ++text)
        if (*text == '\r' || *text == '\n') return true;
    return false;
}

Result WritePoint(const GateRequest& request) {
    const ParsedGate& gate = request.gate;
    PointRecord record{};
    uint16_t replyLength = 0;
    const Result result = ReadPointRecord(request.link, gate.name, &replyLength, record);
    if (result != kOk) return result;
    return WritePointRecord(request.link, gate.name,
                            KindInfo(gate.kind).codec == ValueCodec::kPointAnalog,
                            request.hostValue, record, &replyLength);
}

// Formats the command that stores the host's value into a variable, timer or table element.
// False, with the reason in `whyNot`, when the value cannot be sent.
bool FormatWriteCommand(const GateRequest& request, const GateKindInfo& kind, TextBuilder& text,
                        char* whyNot) {
    const ParsedGate& gate = request.gate;
    char valueText[kFloatTextSize] = {};
    char hostText[kMaxTextLength + 1] = {};
    switch (kind.codec) {
        case ValueCodec::kInteger:
            TextBuilder(valueText, sizeof valueText).Decimal(IntegerValue(request.hostValue));
            break;
        case ValueCodec::kFloat:
            if (!FormatFloatText(FloatValue(request.hostValue), valueText)) {
                std::strcpy(whyNot, kNotFinite);
                return false;
            }
            break;
        case ValueCodec::kText:
            TakeHostText(request.hostValue, MessageName(gate), hostText);
            if (HoldsLineEnd(hostText)) {
                std::strcpy(whyNot, kLineEndInText);
                return false;
            }
            break;
        case ValueCodec::kPointState:
        case ValueCodec::kPointAnalog:  // written through their record
        case ValueCodec::kStatusFlags:
        case ValueCodec::kEventState:  // not written at all
            return false;
    }
    return FormatCommand(kind.writeShape,
                         {gate.name, gate.table, gate.index, valueText, hostText, 0, 0}, text);
}

}  // namespace

int32_t WriteGate(HostRequest* host) {
    const GateRequest request = TakeGateRequest(*host);
    const ParsedGate& gate = request.gate;
    if (request.link.socket == 0) return kNoReply;
    const GateKind kind = gate.valid ? gate.kind : kNoGate;
    // For a table gate, the failure messages name the table.
    const char* name = MessageName(gate);

    // After an error reply the exchange leaves the controller's text at byte 2; the kinds that
    // get no reply here report an empty text (or why nothing was sent).
    char reply[kReplySize];
    reply[0] = 0;
    reply[kPayloadOffset] = 0;
    uint16_t replyLength = 0;
    char* replyText = reply + kPayloadOffset;

    Result result = kRefused;
    if (!IsWritableKind(kind)) {
        Report<msg::kWriteReadOnly>(gate.name);
    } else if (IsTableKind(kind) && !gate.hasIndex) {
        // A table gate needs four index digits: nothing is sent.
    } else if (KindInfo(kind).writeShape == kPointWriteShape) {
        result = WritePoint(request);
    } else {
        char command[kCommandSize];
        TextBuilder text(command, sizeof command);
        if (FormatWriteCommand(request, KindInfo(kind), text, replyText)) {
            result = ExchangeCommand(request.link, gate.name, command,
                                     static_cast<uint16_t>(text.Length()), kTextReply, reply,
                                     &replyLength);
            if (kind == StringTable && replyLength > kPayloadOffset &&
                BoundedLength(replyText, kReplySize - kPayloadOffset) > kMaxTextLength) {
                Report<msg::kTextTooLong>(name);
                replyText[kMaxTextLength] = 0;
            }
        }
    }

    if (result == kNoReply) {
        Report<msg::kWriteFailed>(gate.station);
    } else if (result != kOk) {
        Report<msg::kWriteRefused>(name);
        Report<msg::kWriteError>(replyText);
    }
    return result;
}

}  // namespace zeloe
