// What each controller still owes: replies to commands that went out and whose answer has not
// arrived whole. The controllers' protocol has no request numbers, so this count is all that
// keeps a late reply, or the tail of a split one, from being taken as another command's answer.
//
// The host's instance block has a fixed layout with no room for it, so it lives in one small
// process-wide table keyed by socket. A controller has an entry only after an attempt ended
// without its reply, and only until its owed replies arrived or it fell out of step: on the
// healthy path the table stays empty and costs one comparison per command.
#pragma once

#include <cstdint>

#include "platform/net.h"

namespace zeloe {

// Every owed reply is to the same command: before any other command goes out, what is owed
// is waited for (a retry of the same command excepted), so one entry never mixes two commands.
// That is at most one reply per attempt of one exchange.
constexpr int kMaxOwedReplies = 4;

struct OwedReplies {
    platform::SocketHandle socket;  // 0: the slot is free
    uint8_t count;                  // replies owed, oldest first
    bool powerUpClear;              // they answer the power-up clear, not a gate command
    uint16_t replyBytes;            // their length when the command fixes it; 0 for a text reply
    uint16_t tailBytes;             // bytes still to come of the oldest, whose beginning arrived
    int64_t lastReplyMs;  // when the latest reply arrived: the controller was free from then
    int64_t sentMs[kMaxOwedReplies];  // when each owed reply's command went out, oldest first
};

// Since when the controller can work on the oldest owed reply: once its command had arrived
// and the reply before it was out.
inline int64_t OldestSinceMs(const OwedReplies& owed) {
    return owed.sentMs[0] > owed.lastReplyMs ? owed.sentMs[0] : owed.lastReplyMs;
}

namespace owed_detail {
extern int entriesInUse;  // 0 on the healthy path
OwedReplies* Find(platform::SocketHandle socket);
}  // namespace owed_detail

// The entry of a connection, or null when its controller owes nothing: one comparison while no
// controller owes anything.
inline OwedReplies* FindOwed(platform::SocketHandle socket) {
    return owed_detail::entriesInUse == 0 ? nullptr : owed_detail::Find(socket);
}

// One more reply owed on `socket`, to a command that went out at `sentMs` and got no whole
// reply.
OwedReplies& OweReply(platform::SocketHandle socket, bool powerUpClear, uint16_t replyBytes,
                      int64_t sentMs);

// The oldest owed reply arrived whole at `nowMs`: the controller is free for the next one.
// Frees the entry when nothing more is owed.
void OwedReplyArrived(OwedReplies& owed, int64_t nowMs);

// The oldest owed reply is given up: it did not come while a controller that keeps pace would
// have sent it (the command was lost, or the controller is out of step). Bytes still to come of
// a reply that began stay owed, as the beginning of the next one's. Frees the entry when
// nothing more is owed.
void OwedReplyGivenUp(OwedReplies& owed);

// The connection closes or is new: whatever its number owed before is of no concern.
void ForgetOwed(platform::SocketHandle socket);

}  // namespace zeloe
