#include "gate/address.h"

#include <cstring>

namespace zeloe {

int AddressLength(const char* address, char* nameCopy) {
    int trailing = -1;  // where the run of blanks that began last starts, -1 while none
    int length = 0;
    for (; length < kAddressScanLength; ++length) {
        const auto c = static_cast<uint8_t>(address[length]);
        if (c > ' ' && c != 127) {
            if (trailing >= 0) return -1;  // a blank inside the address
            continue;
        }
        if (c == 0) break;
        if (c != ' ') return -1;  // a control character or DEL
        if (trailing < 0) trailing = length;
    }
    if (length > kMaxAddressLength) return -1;
    const int kept = trailing >= 0 ? trailing : length;
    if (nameCopy != nullptr && kept > 4)
        std::memcpy(nameCopy, address + 4, static_cast<size_t>(kept - 4));
    return kept;
}

int StationOfAddress(const char* address) {
    int station = 0;
    for (int i = 0; i < 3; ++i) {
        if (address[i] < '0' || address[i] > '9') return -1;
        station = station * 10 + (address[i] - '0');
    }
    return station;
}

ParsedGate ParseGate(const char* address, int32_t station, int32_t hostType) {
    ParsedGate gate;
    gate.station = station;
    gate.kind = kNoGate;
    gate.hasIndex = false;
    gate.index = 0;
    gate.name[0] = 0;
    gate.table[0] = 0;
    // The address rule and the copy of the name, in one pass.
    const int length = AddressLength(address, gate.name);
    gate.valid = length >= 0;
    if (!gate.valid) {
        gate.name[0] = 0;  // parts of it may have been copied already
        return gate;
    }
    const int nameLength = length > 4 ? length - 4 : 0;
    gate.name[nameLength] = 0;
    const uint8_t letter = length > 3 ? FoldTypeLetter(static_cast<uint8_t>(address[3])) : 0;
    gate.kind = ClassifyGate(letter, hostType);

    // Table gates: the last four characters are the element index, what precedes them the
    // table name. Block reads split every name this way, whatever its kind. Four characters
    // that are not all digits are no index: "LEVELS12" must not become element 0 of a table
    // "LEVE", an object the address does not name.
    if (nameLength >= kIndexDigits) {
        const int tableLength = nameLength - kIndexDigits;
        const char* digits = gate.name + tableLength;
        unsigned index = 0;
        for (int i = 0; i < kIndexDigits; ++i) {
            const unsigned digit = static_cast<unsigned>(digits[i] - '0');
            if (digit > 9) return gate;
            index = index * 10 + digit;
        }
        std::memcpy(gate.table, gate.name, static_cast<size_t>(tableLength));
        gate.table[tableLength] = 0;
        gate.index = static_cast<uint16_t>(index);
        gate.hasIndex = true;
    }
    return gate;
}

}  // namespace zeloe
