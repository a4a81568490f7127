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

// Reads out everything that is waiting before a command goes out, and waits until the line has
// been quiet for kQuietMs, all within `timeoutMs`. True when the line is clear (or broken: a
// closed or failed connection holds nothing more to read); `*waitMs` is then what is left of
// the time-out for the reply. False when bytes kept coming for the whole time-out.
bool ClearTheLine(SocketHandle handle, int32_t timeoutMs, int32_t* waitMs) {
    if (platform::PendingBytes(handle) == 0) return true;  // the common path: one probe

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
    *waitMs = link.timeoutMs;
    const bool clear = ClearTheLine(link.socket, link.timeoutMs, waitMs);
    if (!clear || platform::Send(link.socket, bytes, count) < 0) {
        err(kCategoryInfo, "ZelOE: Fail to send String to PLC");
        return clear ? kSendFailed : kLineNotClear;
    }
    return kSent;
}

int32_t ReceiveReply(const Link& link, char* buffer, int32_t size) {
    if (platform::WaitReadable(link.socket, link.timeoutMs) <= 0) {
        err(kCategoryInfo, "ZelOE:Socket Select Failed! (RecvStr)");
        return 0;
    }
    const int32_t got = platform::Receive(link.socket, buffer, size - 1);
    if (got <= 0) {
        err(kCategoryInfo, "ZelOE: Receive String Failed!");
        return 0;
    }
    return got;
}

int32_t SendAndReceive(const Link& link, const void* command, uint16_t count, char* reply,
                       int32_t size) {
    int32_t waitMs = link.timeoutMs;
    switch (SendText(link, command, count, &waitMs)) {
        case kSent:
            return ReceiveReply(Link{link.socket, waitMs}, reply, size);
        case kSendFailed:
            WaitAfterFailedSend(Link{link.socket, waitMs});
            return 0;
        case kLineNotClear:
            break;  // the time-out went on reading out what the controller kept sending
    }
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
