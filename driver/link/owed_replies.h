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
struct OwedReplies {
    platform::SocketHandle socket;  // 0: the slot is free
    uint8_t count;                  // replies owed, at most one per attempt
    bool powerUpClear;              // they answer the power-up clear, not a gate command
    uint16_t replyBytes;            // their length when the command fixes it; 0 for a text reply
    uint16_t tailBytes;             // bytes still to come of the oldest, whose beginning arrived
    int64_t headSinceMs;  // since when the controller can work on the oldest: its command went
                          // out, or the reply before it arrived
};

// The entry of a connection, or null when its controller owes nothing.
OwedReplies* FindOwed(platform::SocketHandle socket);

// One more reply owed on `socket`, to a command that went out and got no whole reply. A new
// entry takes `sinceMs` as the time its oldest reply could be worked on.
OwedReplies& OweReply(platform::SocketHandle socket, bool powerUpClear, uint16_t replyBytes,
                      int64_t sinceMs);

// The oldest owed reply arrived whole at `nowMs`; the controller starts on the next one now.
// Frees the entry when nothing more is owed.
void OwedReplyArrived(OwedReplies& owed, int64_t nowMs);

// The connection closes or is new: whatever its number owed before is of no concern.
void ForgetOwed(platform::SocketHandle socket);

}  // namespace zeloe
