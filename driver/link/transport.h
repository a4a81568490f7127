// Connect, send and timed receive on one controller connection (TCP port 2001), and the
// power-up clear that every connection gets.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace zeloe {

using platform::SocketHandle;

constexpr uint16_t kControllerPort = 2001;
constexpr uint32_t kHandshakeMs = 500;
// After stale bytes were read out, the line must stay quiet this long before a command goes
// out: a controller that streams without pause never gets a command whose reply could be
// taken from the stream.
constexpr int32_t kQuietMs = 50;
// A controller keeps pace when it answers each command within this many time-outs of when it
// could start on it (once its previous reply was out). What it owes is waited for that long,
// reply by reply; a controller slower than that has fallen out of step and is waited for no
// more.
constexpr int32_t kOwedReplyTimeouts = 2;

// One station's connection as the gate operations use it.
struct Link {
    SocketHandle socket;  // 0: no connection
    int32_t timeoutMs;    // how long to wait for a reply
};

// What became of one command on its way to the controller.
enum SendOutcome : uint8_t {
    kSent,          // it went out (a partial send counts)
    kSendFailed,    // send() failed: nothing of it left
    kLineNotClear,  // stale bytes kept arriving for the whole time-out: it was not sent
};

// Opens the connection to the controller at `addressText`; on success stores the handle in
// `*stationSocket` and returns true, otherwise leaves the entry alone.
bool ConnectStation(const char* addressText, SocketHandle* stationSocket);

// What the caller knows of the reply to a command.
struct ReplyShape {
    uint16_t wholeBytes;  // a status-0 reply is exactly this long (the command fixes it) and is
                          // received whole; 0: a text reply, which is what one receive takes
    bool retry;           // the same command went out before in this exchange
    bool powerUpClear;    // the command is the power-up clear
};

// Sends one command. What the controller still owes for earlier commands is waited for and
// dropped first (a retry excepted: a late reply to an earlier attempt answers it as well).
// Bytes already waiting on the connection (a late, split or overlong reply to an earlier
// command, or whatever a controller sends unasked) are read out, and the line must then stay
// quiet for kQuietMs, so that nothing that was there before the command can pass for its
// answer. That costs one probe when nothing is owed or waiting; otherwise it is bounded by the
// link's time-out, and `*waitMs` is set to what is left of it for the reply.
SendOutcome SendText(const Link& link, const void* bytes, uint16_t count, ReplyShape shape,
                     int32_t* waitMs);

// Waits up to the link's time-out for one reply and takes what one receive delivers, at most
// size - 1 bytes so the caller can terminate it. Returns the exact count; 0 = nothing.
int32_t ReceiveReply(const Link& link, char* buffer, int32_t size);

// One attempt: SendText, then the wait for its reply. After a failed send the attempt still
// waits as long, but whatever arrives is dropped: nothing of the command left, so nothing can
// answer it. A reply of fixed length is received whole within the time-out, or not at all.
// An attempt that ends without its reply leaves it owed. Returns the reply's byte count; 0
// when nothing usable arrived.
int32_t SendAndReceive(const Link& link, const void* command, uint16_t count, char* reply,
                       int32_t size, ReplyShape shape);

// Sends "A\r", which acknowledges a controller's power-up condition; true when any reply came.
bool PowerUpClear(const Link& link);

}  // namespace zeloe
