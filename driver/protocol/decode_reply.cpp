#include "protocol/decode_reply.h"

#include <cstring>

#include "base/number_text.h"
#include "base/text.h"

namespace zeloe {
namespace {

void StoreWord(uint8_t* value, uint16_t word) {
    std::memcpy(value + 2, &word, sizeof word);
}

}  // namespace

bool DecodeReadReply(const ParsedGate& gate, uint16_t count, void* hostValue, const char* payload,
                     int payloadLength, const PointRecord* record) {
    if (gate.kind == kNoGate) return true;
    const GateKindInfo& kind = KindInfo(gate.kind);
    auto* value = static_cast<uint8_t*>(hostValue);

    if (count != 1) {
        // Raw 4-byte elements in the order received: no conversion, no byte swap. Only the
        // kinds read as blocks store any.
        if (!kind.blockRead) return true;
        if (payloadLength < count * 4) return false;
        std::memcpy(value, payload, static_cast<size_t>(count) * 4);
        return true;
    }

    switch (kind.codec) {
        case ValueCodec::kPointState:
            if (record == nullptr) return true;
            StoreWord(value, (record->bytes[kStateBits] & kDigitalStateBit) != 0 ? 1 : 0);
            return true;
        case ValueCodec::kPointAnalog:
            if (record == nullptr) return true;
            std::memcpy(value, record->bytes + kAnalogValue, 4);
            return true;
        case ValueCodec::kInteger: {
            const int32_t number = ParseDecimalInt(payload);
            std::memcpy(value, &number, sizeof number);
            return true;
        }
        case ValueCodec::kFloat: {
            const uint32_t bits = ParseFloatBits(payload);
            std::memcpy(value, &bits, sizeof bits);
            return true;
        }
        case ValueCodec::kText: {
            const int length = BoundedLength(payload, kMaxTextLength);
            std::memcpy(value, payload, static_cast<size_t>(length));
            value[length] = 0;
            return true;
        }
        case ValueCodec::kStatusFlags:
            if (record == nullptr) return true;
            StoreWord(value, record->bytes[kUnitNotConfigured] != 0 ? 2
                             : record->bytes[kEnabled] != 0         ? 1
                                                                    : 0);
            return true;
        case ValueCodec::kEventState:
            if (payloadLength <= kEventStateByte) return false;
            StoreWord(value, static_cast<uint8_t>(payload[kEventStateByte]) == 255 ? 1 : 0);
            return true;
    }
    return true;
}

}  // namespace zeloe
