// Gates whose replies come later than the time-out. The driver still gets their value (a retry
// takes the first attempt's late reply), but each such read costs a time-out and keeps the
// station busy with the reply still owed. Counted per gate, and said once per gate with the
// time-out that would let every reply come in time.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace zeloe::cli {

class LateReplies {
  public:
    explicit LateReplies(int32_t timeoutMs) : timeoutMs_(timeoutMs) {}

    // One read of `address`: its result, how long the call took, and whether the driver timed
    // out waiting within it. True when the value came only after a time-out. The first time a
    // gate does so, `*warning` gets the text to show.
    bool Note(const std::string& address, int32_t result, double callMs, bool timedOut,
              std::optional<std::string>* warning);

    // A time-out that lets a reply of `replyMs` come in time, with room to spare.
    static int64_t Suggested(double replyMs);

  private:
    int32_t timeoutMs_;
    std::set<std::string> warned_;
};

}  // namespace zeloe::cli
