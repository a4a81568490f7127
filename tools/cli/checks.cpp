#include "checks.h"

#include "gate/address.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {

std::optional<std::string> AddressProblem(const std::string& address) {
    if (address.size() > kMaxAddressLength &&
        address.find_first_not_of(' ', kMaxAddressLength) != std::string::npos)
        return "\"" + Shown(address) + "\" has more than 32 characters";
    if (AddressLength(address.c_str()) < 0)
        return "\"" + Shown(address) +
               "\" holds a blank, tab, control character or DEL: no gate address";
    const int station = StationOfAddress(address.c_str());
    if (station < 1 || station > 255)
        return "\"" + Shown(address) + "\" does not begin with a station number 001..255";
    if (address.size() < 5) return "\"" + Shown(address) + "\" has no gate name";
    return std::nullopt;
}

std::optional<std::string> HostTypeProblem(int32_t hostType) {
    switch (hostType) {
        case HostStatusWord:
        case HostFloat:
        case HostInteger:
        case HostOnOff:
        case HostText:
            return std::nullopt;
        default:
            return "host data type " + std::to_string(hostType) +
                   " is none of 0 (status), 3 (float), 4 (integer), 6 (on/off), 7 (text)";
    }
}

std::optional<std::string> RefusalReason(const std::string& address, int32_t station,
                                         int32_t hostType, bool block) {
    if (auto problem = AddressProblem(address)) return problem;
    const ParsedGate gate = ParseGate(address.c_str(), station, hostType);
    if (block) {
        if (!gate.hasIndex)
            return "a block read names its first element by four index digits at the end of "
                   "the address";
        return std::nullopt;
    }
    if (gate.kind == kNoGate) {
        const GateKindInfo* letter = FindGateLetter(static_cast<uint8_t>(address[3]));
        if (letter == nullptr)
            return "the type letter " + Shown(address.substr(3, 1)) + " is none of " +
                   kFirstGateLetter + ".." + kLastGateLetter;
        return std::string("the type letter ") + letter->letter + " (" + letter->name +
               ") pairs with host data type " + std::to_string(letter->hostType) + ", not " +
               std::to_string(hostType);
    }
    if (IsTableKind(gate.kind) && !gate.hasIndex)
        return "a table gate ends in four index digits (001GLEVELS0012)";
    return std::nullopt;
}

bool BlockStoresElements(const std::string& address, int32_t station, int32_t hostType) {
    const ParsedGate gate = ParseGate(address.c_str(), station, hostType);
    return gate.kind == IntegerTable || gate.kind == FloatTable;
}

int32_t StationOfAddressOrZero(const std::string& address) {
    const int station = address.size() >= 3 ? StationOfAddress(address.c_str()) : -1;
    return station < 0 ? 0 : station;
}

std::optional<int> ElementIndex(const std::string& address) {
    const ParsedGate gate = ParseGate(address.c_str(), 1, HostInteger);
    if (!gate.hasIndex) return std::nullopt;
    return gate.index;
}

}  // namespace zeloe::cli
