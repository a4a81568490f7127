// The one network layer of the tools (simulator, tap, replay): standalone asio, one event loop
// per program, on Linux and on Windows alike, with no platform code of its own.
#pragma once

#include <asio.hpp>

#include <optional>
#include <string>

namespace zeloe::net {

using asio::ip::tcp;

constexpr unsigned short kControllerPort = 2001;

// A dotted IPv4 address as station files and command lines write it: four numbers 0..255,
// nothing else (no "127.1", no host names, no blanks).
std::optional<asio::ip::address_v4> ParseIpv4(const std::string& text);

// Why `text` cannot be served without --any-address, or nothing when it can.
std::optional<std::string> NotServable(const std::string& text, bool anyAddress);

}  // namespace zeloe::net
