#include "late_replies.h"

#include <cmath>

#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {

bool LateReplies::Note(const std::string& address, int32_t result, double callMs, bool timedOut,
                       std::optional<std::string>* warning) {
    if (result != kOk || !timedOut) return false;
    if (warned_.insert(address).second && warning != nullptr) {
        // The call ends when the late reply arrives, so its length is about the reply's time.
        const auto replyMs = static_cast<int64_t>(std::ceil(callMs));
        *warning = Shown(address) + " answered only after the time-out of " +
                   std::to_string(timeoutMs_) + " ms (its reply came after about " +
                   std::to_string(replyMs) + " ms): raise the time-out to " +
                   std::to_string(Suggested(callMs)) +
                   " ms or more, so that a late reply does not cost a time-out and a retry";
    }
    return true;
}

int64_t LateReplies::Suggested(double replyMs) {
    // Half as much again, to the next 100 ms.
    return static_cast<int64_t>(std::ceil(replyMs * 1.5 / 100.0)) * 100;
}

}  // namespace zeloe::cli
