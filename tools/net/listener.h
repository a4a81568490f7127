// Accepts the connections of one address, port 2001: every one that is waiting, and, when the
// process runs out of descriptors, again after a pause instead of spinning.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net.h"

namespace zeloe::net {

class Listener {
  public:
    using OnAccept = std::function<void(tcp::socket socket)>;
    using OnNote = std::function<void(const std::string& text)>;

    Listener(asio::io_context& io, OnAccept onAccept, OnNote onNote)
        : io_(io),
          acceptor_(io),
          retry_(io),
          onAccept_(std::move(onAccept)),
          onNote_(std::move(onNote)) {}

    // Binds and listens; an error text when it cannot.
    std::optional<std::string> Open(const asio::ip::address_v4& address,
                                    unsigned short port = kControllerPort);
    void Close();
    bool IsOpen() const { return acceptor_.is_open(); }

    // Leaves handshakes unanswered for `duration`: the accept queue is held full with
    // connections of our own, so that the kernel answers no client's handshake.
    void HoldHandshakes(std::chrono::milliseconds duration);

  private:
    void Accept();
    void ReleaseHeld();

    asio::io_context& io_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    OnAccept onAccept_;
    OnNote onNote_;
    std::vector<tcp::socket> fillers_;
    bool holding_ = false;
    bool backingOff_ = false;
};

}  // namespace zeloe::net
