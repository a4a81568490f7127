// One TCP connection of a tool, with bounded buffers both ways: reads are handed on as they
// come, writes are queued and sent in order, every byte or, once the connection failed, none.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "net.h"

namespace zeloe::net {

class Stream : public std::enable_shared_from_this<Stream> {
  public:
    struct Handlers {
        std::function<void(const char* bytes, size_t count)> data;
        std::function<void(const std::string& why)> closed;  // the peer closed, or it failed
        std::function<void()> drained;                       // everything queued has gone out
    };

    static std::shared_ptr<Stream> Create(tcp::socket socket) {
        return std::shared_ptr<Stream>(new Stream(std::move(socket)));
    }
    ~Stream() { --live_; }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Streams alive in the program: a count that must come back down once connections close.
    static size_t Live() { return live_; }

    void Start(Handlers handlers);
    // Queues bytes to send; false, with nothing queued, when the queue would then hold more
    // than the limit (a peer that does not read).
    bool Send(std::string bytes);
    size_t Queued() const { return queued_; }
    void SetQueueLimit(size_t bytes) { limit_ = bytes; }

    // Reading stops while paused: the peer's bytes wait in the kernel, and TCP slows it down.
    void PauseReading() { paused_ = true; }
    void ResumeReading();

    // Closes at once, dropping what is queued and the handlers; a reset when `reset`. The
    // closed handler is not called for a close of our own.
    void Close(bool reset = false);
    // Closes once everything queued has gone out.
    void CloseWhenSent(bool reset = false);
    bool IsOpen() const { return open_; }
    tcp::socket& Socket() { return socket_; }

  private:
    explicit Stream(tcp::socket socket) : socket_(std::move(socket)) { ++live_; }
    void Read();
    void Write();
    void Fail(const std::string& why);
    void ReleaseHandlers();

    tcp::socket socket_;
    Handlers handlers_;
    char buffer_[16 * 1024];
    std::deque<std::string> queue_;
    size_t queued_ = 0;
    size_t limit_ = 1 << 20;
    bool open_ = true;
    bool reading_ = false;
    bool writing_ = false;
    bool paused_ = false;
    bool closeWhenSent_ = false;
    bool resetWhenSent_ = false;
    static inline std::atomic<size_t> live_{0};
};

}  // namespace zeloe::net
