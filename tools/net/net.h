// The one network layer of the tools (simulator, tap, replay): standalone asio, one event loop
// per program, on Linux and on Windows alike, with no platform code of its own.
#pragma once

#include <asio.hpp>

#include <csignal>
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

// What a failed connection did, in words for a person: "hung up", "reset the connection",
// "refused the connection (nothing listens there)"; the system's text, without its full stop,
// for anything rarer.
std::string PeerFailure(const std::error_code& error);

// Runs `io` until Ctrl-C or SIGTERM, then lets the program stop its connections (`stop`) and
// runs the handlers that this leaves ready, so that every close is done before it returns.
template <typename Stop>
void RunUntilInterrupted(asio::io_context& io, Stop&& stop) {
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const std::error_code& error, int) {
        if (!error) io.stop();
    });
    io.run();
    stop();
    io.restart();
    io.poll();
}

}  // namespace zeloe::net
