#include "stream.h"

namespace zeloe::net {

void Stream::Start(Handlers handlers) {
    handlers_ = std::move(handlers);
    Read();
}

void Stream::Read() {
    if (!open_ || reading_ || paused_) return;
    reading_ = true;
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](const std::error_code& error, size_t got) {
                                self->reading_ = false;
                                if (!self->open_) return;
                                if (error) {
                                    self->Fail(PeerFailure(error));
                                    return;
                                }
                                if (self->handlers_.data) self->handlers_.data(self->buffer_, got);
                                self->Read();
                            });
}

void Stream::ResumeReading() {
    paused_ = false;
    Read();
}

bool Stream::Send(std::string bytes) {
    if (!open_) return false;
    if (bytes.empty()) return true;
    if (queued_ + bytes.size() > limit_) return false;
    queued_ += bytes.size();
    queue_.push_back(std::move(bytes));
    Write();
    return true;
}

void Stream::Write() {
    if (!open_ || writing_) return;
    if (queue_.empty()) {
        if (closeWhenSent_) {
            Close(resetWhenSent_);
            return;
        }
        if (handlers_.drained) handlers_.drained();
        return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](const std::error_code& error, size_t) {
                          self->writing_ = false;
                          if (!self->open_) return;
                          if (error) {
                              self->Fail(PeerFailure(error));
                              return;
                          }
                          self->queued_ -= self->queue_.front().size();
                          self->queue_.pop_front();
                          self->Write();
                      });
}

void Stream::Close(bool reset) {
    if (!open_) return;
    open_ = false;
    std::error_code ignored;
    // A zero linger makes the close a reset.
    if (reset) socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    socket_.close(ignored);
    queue_.clear();
    queued_ = 0;
    ReleaseHandlers();
}

void Stream::ReleaseHandlers() {
    // The handlers often hold the stream's owner, which holds the stream: kept after the close,
    // they would keep both alive for good. Dropped later, as one of them may be running now.
    asio::post(socket_.get_executor(), [dropped = std::move(handlers_)] {});
    handlers_ = {};
}

void Stream::CloseWhenSent(bool reset) {
    closeWhenSent_ = true;
    resetWhenSent_ = reset;
    Write();
}

void Stream::Fail(const std::string& why) {
    if (!open_) return;
    const auto closed = handlers_.closed;  // Close releases the handlers
    Close();
    if (closed) closed(why);
}

}  // namespace zeloe::net
