// Strict dotted-decimal IPv4 text, as the station file writes controller addresses.
#pragma once

#include <cstdint>

namespace zeloe {

// Parses exactly four decimal parts of 0..255, each of one to three digits, separated by dots,
// nothing before or after. Leading zeros are allowed and read as decimal, as plant files that
// write fixed-width octets mean them (a classic inet_addr would read 010 as octal 8). Gives the
// address in network byte order. Refuses 0.0.0.0 and 255.255.255.255: neither names a
// controller.
bool ParseControllerAddress(const char* text, uint32_t& addressNetworkOrder);

}  // namespace zeloe
