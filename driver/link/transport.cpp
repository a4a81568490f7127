#include "link/transport.h"

#include "host/messages.h"
#include "link/ipv4_text.h"

namespace zeloe {
namespace {

constexpr int kPowerUpReplySize = 199;  // any reply of at least one byte counts

void GiveUp(SocketHandle handle) {
    err(kCategoryAlarm, " ZELOE: Fail To connect");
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

[[gnu::always_inline]] inline SendOutcome SendCommand(const Link& link, const void* bytes,
                                                      uint16_t count, int32_t* waitMs) {
    *waitMs = link.timeoutMs;
    // The common path: one probe, which finds nothing waiting.
    const bool clear = platform::PendingBytes(link.socket) == 0 ||
                       ReadOutStaleBytes(link.socket, link.timeoutMs, waitMs);
    if (!clear || platform::Send(link.socket, bytes, count) < 0) {
        err(kCategoryInfo, "ZelOE: Fail to send String to PLC");
        return clear ? kSendFailed : kLineNotClear;
    }
    return kSent;
}

[[gnu::always_inline]] inline int32_t TakeReply(SocketHandle socket, int32_t timeoutMs,
                                                char* buffer, int32_t size) {
    if (platform::WaitReadable(socket, timeoutMs) <= 0) {
        err(kCategoryInfo, "ZelOE:Socket Select Failed! (RecvStr)");
        return 0;
    }
    const int32_t got = platform::Receive(socket, buffer, size - 1);
    if (got <= 0) {
        err(kCategoryInfo, "ZelOE: Receive String Failed!");
        return 0;
    }
    return got;
}

// The wait of an attempt whose send failed: as long as any attempt's, with the same messages
// when nothing arrives, and what does arrive is dropped, since it cannot answer the command.
void WaitAfterFailedSend(const Link& link) {
    if (platform::WaitReadable(link.socket, link.timeoutMs) <= 0) {
        err(kCategoryInfo, "ZelOE:Socket Select Failed! (RecvStr)");
        return;
    }
    platform::DiscardReceived(link.socket, platform::kDiscardChunkBytes);
    err(kCategoryInfo, "ZelOE: Receive String Failed!");
}

}  // namespace

bool ConnectStation(const char* addressText, SocketHandle* stationSocket) {
    const int32_t opened = platform::OpenStreamSocket();
    if (opened < 0) {
        err(kCategoryAlarm, "ZelOE : Fail to Open Socket for Gateway");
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
        err(kCategoryInfo, "ZELOE: Socket connect");
        *stationSocket = handle;
        return true;
    }
    GiveUp(handle);
    return false;
}

SendOutcome SendText(const Link& link, const void* bytes, uint16_t count, int32_t* waitMs) {
    return SendCommand(link, bytes, count, waitMs);
}

int32_t ReceiveReply(const Link& link, char* buffer, int32_t size) {
    return TakeReply(link.socket, link.timeoutMs, buffer, size);
}

int32_t SendAndReceive(const Link& link, const void* command, uint16_t count, char* reply,
                       int32_t size) {
    int32_t waitMs;
    const SendOutcome sent = SendCommand(link, command, count, &waitMs);
    if (sent == kSent) return TakeReply(link.socket, waitMs, reply, size);
    // Not sent: after a failed send the attempt still waits; when the line never cleared, the
    // time-out went on reading out what the controller kept sending.
    if (sent == kSendFailed) WaitAfterFailedSend(Link{link.socket, waitMs});
    return 0;
}

bool PowerUpClear(const Link& link) {
    static constexpr char kClear[2] = {'A', '\r'};
    char reply[kPowerUpReplySize];
    if (SendAndReceive(link, kClear, sizeof kClear, reply, sizeof reply) == 0) {
        err(kCategoryInfo, "ZELOE:Failed to send Powerup Clear to controller");
        return false;
    }
    return true;
}

}  // namespace zeloe
