#include "listener.h"

namespace zeloe::net {

std::optional<std::string> Listener::Open(const asio::ip::address_v4& address,
                                          unsigned short port) {
    std::error_code error;
    const tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    bool binding = false;
    if (!error) {
        binding = true;
        acceptor_.bind(endpoint, error);
    }
    if (!error) {
        binding = false;
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        std::error_code ignored;
        acceptor_.close(ignored);
        // Windows refuses a second listener on an address with "access denied": the same cause.
        if (error == asio::error::address_in_use ||
            (binding && error == asio::error::access_denied))
            return "the address is in use: another simulator, tap or program listens there (" +
                   error.message() + ")";
        return error.message();
    }
    Accept();
    return std::nullopt;
}

void Listener::Close() {
    std::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
    for (auto& filler : fillers_) filler.close(ignored);
    fillers_.clear();
}

void Listener::Accept() {
    if (!acceptor_.is_open() || holding_) return;
    acceptor_.async_accept([this](const std::error_code& error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (error) {
            // Out of descriptors (or another passing failure): the waiting connection stays
            // queued; try again after a pause rather than at once, over and over.
            if (!backingOff_)
                onNote_("cannot accept (" + error.message() + "), retrying in 100 ms");
            backingOff_ = true;
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](const std::error_code& waited) {
                if (!waited) Accept();
            });
            return;
        }
        if (backingOff_) onNote_("accepting again");
        backingOff_ = false;
        onAccept_(std::move(socket));
        Accept();
    });
}

void Listener::HoldHandshakes(std::chrono::milliseconds duration) {
    std::error_code error;
    acceptor_.listen(0, error);  // one queued connection fills the queue
    const tcp::endpoint self = acceptor_.local_endpoint(error);
    holding_ = true;
    acceptor_.cancel(error);
    for (int i = 0; i < 2; ++i) {
        fillers_.emplace_back(io_);
        fillers_.back().async_connect(self, [](const std::error_code&) {});
    }
    retry_.expires_after(duration);
    retry_.async_wait([this](const std::error_code& waited) {
        if (!waited) ReleaseHeld();
    });
}

void Listener::ReleaseHeld() {
    std::error_code ignored;
    // The queued connections are our own fillers: take them and drop them.
    acceptor_.non_blocking(true, ignored);
    for (;;) {
        tcp::socket queued(io_);
        acceptor_.accept(queued, ignored);
        if (ignored) break;
        queued.close(ignored);
    }
    acceptor_.non_blocking(false, ignored);
    for (auto& filler : fillers_) filler.close(ignored);
    fillers_.clear();
    acceptor_.listen(asio::socket_base::max_listen_connections, ignored);
    holding_ = false;
    onNote_("handshakes answered again");
    Accept();
}

}  // namespace zeloe::net
