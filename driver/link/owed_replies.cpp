#include "link/owed_replies.h"

namespace zeloe {
namespace {

// An entry lives from a failed attempt until its replies arrived or were given up, which is at
// most a few time-outs; only one thread calls the driver, so only a handful are ever in use.
// When all are taken, the one whose oldest reply has waited longest (given up long since, most
// likely) makes room.
constexpr int kOwedSlots = 32;

OwedReplies slots[kOwedSlots];

void Free(OwedReplies& slot) {
    slot = OwedReplies{};
    --owed_detail::entriesInUse;
}

OwedReplies& FreeSlot() {
    OwedReplies* oldest = &slots[0];
    for (auto& slot : slots) {
        if (slot.socket == 0) return slot;
        if (OldestSinceMs(slot) < OldestSinceMs(*oldest)) oldest = &slot;
    }
    Free(*oldest);
    return *oldest;
}

void DropOldest(OwedReplies& owed) {
    for (int i = 1; i < owed.count; ++i) owed.sentMs[i - 1] = owed.sentMs[i];
    if (--owed.count == 0) Free(owed);
}

}  // namespace

namespace owed_detail {

int entriesInUse;

OwedReplies* Find(platform::SocketHandle socket) {
    if (socket == 0) return nullptr;
    for (auto& slot : slots)
        if (slot.socket == socket) return &slot;
    return nullptr;
}

}  // namespace owed_detail

OwedReplies& OweReply(platform::SocketHandle socket, bool powerUpClear, uint16_t replyBytes,
                      int64_t sentMs) {
    OwedReplies* owed = FindOwed(socket);
    if (owed == nullptr) {
        owed = &FreeSlot();
        *owed = OwedReplies{socket, 0, powerUpClear, replyBytes, 0, 0, {}};
        ++owed_detail::entriesInUse;
    }
    // Never more than one per attempt; were it so, the newest time stands for the rest, which
    // only makes the wait longer.
    if (owed->count < kMaxOwedReplies) ++owed->count;
    owed->sentMs[owed->count - 1] = sentMs;
    return *owed;
}

void OwedReplyArrived(OwedReplies& owed, int64_t nowMs) {
    owed.lastReplyMs = nowMs;
    owed.tailBytes = 0;
    DropOldest(owed);
}

void OwedReplyGivenUp(OwedReplies& owed) {
    // A reply whose beginning came but whose time is up was not the oldest's: it is the reply
    // of a later command, and the rest of it is still owed.
    DropOldest(owed);
}

void ForgetOwed(platform::SocketHandle socket) {
    if (OwedReplies* owed = FindOwed(socket); owed != nullptr) Free(*owed);
}

}  // namespace zeloe
