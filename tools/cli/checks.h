// What the command-line host checks before it calls the driver, with the driver's own rules
// (zeloe_rules), so that a refusal names its reason instead of showing a bare result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zeloe::cli {

// Why an address cannot be a gate address (the address rule, the station digits), or nothing.
std::optional<std::string> AddressProblem(const std::string& address);

// Why a host data type is none the driver knows, or nothing.
std::optional<std::string> HostTypeProblem(int32_t hostType);

// Which of the driver's documented refusals a read, block read or write of the gate meets,
// without traffic; nothing when the driver will send the command.
std::optional<std::string> RefusalReason(const std::string& address, int32_t station,
                                         int32_t hostType, bool block);

// Whether a block read of the gate stores elements in the host's buffer: only for an integer
// table with host type 4 or a float table with host type 3 (one element is decoded as a read).
bool BlockStoresElements(const std::string& address, int32_t station, int32_t hostType);

// The station number of an address's three digits, 0 when they are none.
int32_t StationOfAddressOrZero(const std::string& address);

// The element index of a table address (its last four digits), or nothing.
std::optional<int> ElementIndex(const std::string& address);

}  // namespace zeloe::cli
