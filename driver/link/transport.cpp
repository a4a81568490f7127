#include "link/transport.h"

#include "host/messages.h"
#include "link/ipv4_text.h"
#include "link/owed_replies.h"

namespace zeloe {
namespace {

constexpr int kPowerUpReplySize = 199;  // any reply of at least one byte counts
// What the receive of a text reply takes: the gate commands' reply buffer less its terminator.
constexpr int32_t kTextReplyBytes = 299;

void GiveUp(SocketHandle handle) {
    Report<msg::kFailToConnect>();
    platform::ShutdownBoth(handle);
    platform::CloseSocket(handle);
}

int32_t Clamp(int64_t ms) {
    return ms <= 0 ? 0 : static_cast<int32_t>(ms);
}

// Reads out everything that was waiting when the probe found bytes, then waits until the line
// has been quiet for kQuietMs, all within `timeoutMs`. True when the line is clear (or broken:
// a closed or failed connection holds nothing more to read); `*waitMs` is then what is left of
// the time-out for the reply. False when bytes kept coming for the whole time-out. Out of the
// common path's way: only a probe that counted bytes leads here.
[[gnu::cold, gnu::noinline]] bool ReadOutStaleBytes(SocketHandle handle, int32_t timeoutMs,
                                                    int32_t* waitMs) {
    const int64_t deadline = platform::NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (;;) {
        for (int32_t pending; (pending = platform::PendingBytes(handle)) > 0;) {
            if (platform::DiscardReceived(handle, pending) < 0) {
                *waitMs = Clamp(deadline - platform::NowMs());
                return true;
            }
            if (platform::NowMs() >= deadline) return false;
        }
        const int64_t left = deadline - platform::NowMs();
        if (left <= 0) return false;
        platform::WaitReadable(handle, left < kQuietMs ? static_cast<int32_t>(left) : kQuietMs);
        // Bytes that arrived meanwhile are read out too. None: the line was quiet, or it became
        // readable only because the peer closed.
        if (platform::PendingBytes(handle) > 0) continue;
        *waitMs = Clamp(deadline - platform::NowMs());
        return true;
    }
}

// Takes the bytes that arrived for the oldest owed reply, as an attempt would have taken them:
// the rest of a reply whose beginning came, a reply of fixed length whole (an error reply is
// text: what one receive takes), a text reply in one receive. Returns the bytes taken; negative
// when the connection closed or failed.
int32_t TakeOwedBytes(SocketHandle socket, OwedReplies& owed) {
    if (owed.tailBytes > 0) {
        const int32_t got = platform::DiscardReceived(socket, owed.tailBytes);
        if (got <= 0) return got;
        owed.tailBytes = static_cast<uint16_t>(owed.tailBytes - got);
        if (owed.tailBytes == 0) OwedReplyArrived(owed, platform::NowMs());
        return got;
    }
    if (owed.replyBytes == 0) {
        const int32_t got = platform::DiscardReceived(socket, kTextReplyBytes);
        if (got > 0) OwedReplyArrived(owed, platform::NowMs());
        return got;
    }
    uint8_t status = 0;
    const int32_t got = platform::DiscardReceived(socket, owed.replyBytes, &status);
    if (got <= 0) return got;
    if (status == 0 && got < owed.replyBytes) {
        owed.tailBytes = static_cast<uint16_t>(owed.replyBytes - got);
        return got;
    }
    // An error reply is text, of which one receive would have taken more.
    if (status != 0 && got == owed.replyBytes &&
        platform::DiscardReceived(socket, kTextReplyBytes - got) < 0)
        return -1;
    OwedReplyArrived(owed, platform::NowMs());
    return got;
}

// Waits for what the controller still owes and drops it, reply by reply, each for as long as a
// controller that keeps pace may take: two time-outs from when it could start on it. A reply
// that has not come by then is given up (its command was lost, or the controller fell out of
// step) and the next one waited for. When anything was read, the line must be quiet for
// kQuietMs, as after stale bytes, before the command goes out. Only a failed attempt leads here.
[[gnu::cold, gnu::noinline]] void DrainOwed(const Link& link, OwedReplies& owed) {
    const int64_t pace = static_cast<int64_t>(kOwedReplyTimeouts) * Clamp(link.timeoutMs);
    bool readAny = false;
    while (owed.count > 0) {
        const int64_t left = OldestSinceMs(owed) + pace - platform::NowMs();
        if (left <= 0) {
            OwedReplyGivenUp(owed);
            continue;
        }
        const int32_t ready = platform::WaitReadable(link.socket, Clamp(left));
        if (ready < 0) break;
        if (ready == 0) continue;  // its time is up: given up above
        const int32_t taken = TakeOwedBytes(link.socket, owed);
        if (taken < 0) break;  // closed or failed: nothing more will come
        readAny = readAny || taken > 0;
    }
    ForgetOwed(link.socket);  // when the connection broke, what it owed goes with it
    if (readAny) platform::WaitReadable(link.socket, kQuietMs);
}

// Rule of the line: no command goes out while the controller owes a reply to another one. A
// retry of the same command may go out while whole replies to its earlier attempts are owed
// and none is waiting: any of them answers it. Everything else owed is waited for first.
[[gnu::always_inline]] inline void SettleOwed(const Link& link, ReplyShape shape) {
    OwedReplies* owed = FindOwed(link.socket);
    if (owed == nullptr) return;  // the common path
    const bool sameCommand = shape.retry && !shape.powerUpClear && !owed->powerUpClear;
    if (sameCommand && owed->tailBytes == 0 && platform::PendingBytes(link.socket) == 0) return;
    DrainOwed(link, *owed);
}

[[gnu::always_inline]] inline SendOutcome SendCommand(const Link& link, const void* bytes,
                                                      uint16_t count, ReplyShape shape,
                                                      int32_t* waitMs) {
    SettleOwed(link, shape);
    *waitMs = link.timeoutMs;
    // The common path: one probe, which finds nothing waiting.
    const bool clear = platform::PendingBytes(link.socket) == 0 ||
                       ReadOutStaleBytes(link.socket, link.timeoutMs, waitMs);
    if (!clear || platform::Send(link.socket, bytes, count) < 0) {
        Report<msg::kSendFailed>();
        return clear ? kSendFailed : kLineNotClear;
    }
    return kSent;
}

// The rest of a reply of fixed length whose first receive was short, until it is whole or
// `deadline` passes. Returns the bytes now in `buffer`; fewer than `whole` when the rest did not
// come in time (the select message) or the connection closed or failed (the receive message).
[[gnu::cold, gnu::noinline]] int32_t ReceiveRest(SocketHandle socket, char* buffer, int32_t got,
                                                 int32_t whole, int64_t deadline) {
    while (got < whole) {
        const int64_t left = deadline - platform::NowMs();
        if (left <= 0 || platform::WaitReadable(socket, static_cast<int32_t>(left)) <= 0) {
            Report<msg::kNoReplyInTime>();
            return got;
        }
        const int32_t more = platform::Receive(socket, buffer + got, whole - got);
        if (more <= 0) {
            Report<msg::kReceiveFailed>();
            return got;
        }
        got += more;
    }
    return got;
}

// The attempt ended without its reply: the controller owes it, and the oldest owed reply
// (perhaps this one) has `got` bytes of its `whole` in. `sentMs` is when the command went out.
[[gnu::cold, gnu::noinline]] void LeaveOwed(SocketHandle socket, ReplyShape shape, int64_t sentMs,
                                            int32_t got) {
    OwedReplies& owed = OweReply(socket, shape.powerUpClear, shape.wholeBytes, sentMs);
    // A short reply of fixed length is the beginning of the oldest owed one; its rest is owed.
    if (got > 0 && got < shape.wholeBytes && owed.tailBytes == 0)
        owed.tailBytes = static_cast<uint16_t>(shape.wholeBytes - got);
}

[[gnu::always_inline]] inline int32_t TakeReply(SocketHandle socket, int32_t timeoutMs,
                                                char* buffer, int32_t size) {
    if (platform::WaitReadable(socket, timeoutMs) <= 0) {
        Report<msg::kNoReplyInTime>();
        return 0;
    }
    const int32_t got = platform::Receive(socket, buffer, size - 1);
    if (got <= 0) {
        Report<msg::kReceiveFailed>();
        return 0;
    }
    return got;
}

// The reply to a command that went out: one wait and one receive on the common path. A reply
// of fixed length that came short is received on to its end within the attempt's time-out.
// When an earlier attempt's reply was owed, what arrived is that one (it answers this attempt
// as well) and this attempt's is owed instead. An attempt without a whole reply leaves it owed.
[[gnu::always_inline]] inline int32_t TakeSentReply(const Link& link, int32_t waitMs, char* buffer,
                                                    int32_t size, ReplyShape shape) {
    const bool owedBefore = FindOwed(link.socket) != nullptr;
    const bool timed = shape.wholeBytes > 0 || owedBefore;
    const int64_t sentMs = timed ? platform::NowMs() : 0;
    int32_t got = TakeReply(link.socket, waitMs, buffer, size);
    const bool cameShort = got > 0 && got < shape.wholeBytes && buffer[0] == 0;
    if (cameShort) got = ReceiveRest(link.socket, buffer, got, shape.wholeBytes, sentMs + waitMs);
    if (got == 0 || (got < shape.wholeBytes && buffer[0] == 0)) {
        LeaveOwed(link.socket, shape, timed ? sentMs : platform::NowMs() - waitMs, got);
        return 0;
    }
    if (owedBefore) {
        // This attempt's reply is owed now, the oldest one came: the controller is free for
        // the next from now on.
        OwedReplies& owed = OweReply(link.socket, shape.powerUpClear, shape.wholeBytes, sentMs);
        OwedReplyArrived(owed, platform::NowMs());
    }
    return got;
}

// The wait of an attempt whose send failed: as long as any attempt's, with the same messages
// when nothing arrives, and what does arrive is dropped, since it cannot answer the command.
void WaitAfterFailedSend(const Link& link) {
    if (platform::WaitReadable(link.socket, link.timeoutMs) <= 0) {
        Report<msg::kNoReplyInTime>();
        return;
    }
    platform::DiscardReceived(link.socket, platform::kDiscardChunkBytes);
    Report<msg::kReceiveFailed>();
}

}  // namespace

bool ConnectStation(const char* addressText, SocketHandle* stationSocket) {
    const int32_t opened = platform::OpenStreamSocket();
    if (opened < 0) {
        Report<msg::kNoSocket>();
        return false;
    }
    const auto handle = static_cast<SocketHandle>(opened);

    // A text that is no dotted address must not become a broadcast or 0.0.0.0 connect.
    uint32_t address = 0;
    if (!ParseControllerAddress(addressText, address)) {
        GiveUp(handle);
        return false;
    }

    platform::SetNonBlocking(handle);
    platform::Connect(handle, address, kControllerPort);  // normally "in progress"
    platform::SleepMs(kHandshakeMs);
    if (platform::Connect(handle, address, kControllerPort) >= 0 ||
        platform::LastSocketError() == platform::kErrorAlreadyConnected) {
        Report<msg::kSocketConnect>();
        ForgetOwed(handle);  // a number an earlier, closed connection had
        *stationSocket = handle;
        return true;
    }
    GiveUp(handle);
    return false;
}

SendOutcome SendText(const Link& link, const void* bytes, uint16_t count, ReplyShape shape,
                     int32_t* waitMs) {
    return SendCommand(link, bytes, count, shape, waitMs);
}

int32_t ReceiveReply(const Link& link, char* buffer, int32_t size) {
    return TakeReply(link.socket, link.timeoutMs, buffer, size);
}

int32_t SendAndReceive(const Link& link, const void* command, uint16_t count, char* reply,
                       int32_t size, ReplyShape shape) {
    int32_t waitMs;
    const SendOutcome sent = SendCommand(link, command, count, shape, &waitMs);
    if (sent == kSent) return TakeSentReply(link, waitMs, reply, size, shape);
    // Not sent: after a failed send the attempt still waits; when the line never cleared, the
    // time-out went on reading out what the controller kept sending.
    if (sent == kSendFailed) WaitAfterFailedSend(Link{link.socket, waitMs});
    return 0;
}

bool PowerUpClear(const Link& link) {
    static constexpr char kClear[2] = {'A', '\r'};
    char reply[kPowerUpReplySize];
    const ReplyShape shape{0, false, true};
    if (SendAndReceive(link, kClear, sizeof kClear, reply, sizeof reply, shape) == 0) {
        Report<msg::kClearUnanswered>();
        return false;
    }
    return true;
}

}  // namespace zeloe
