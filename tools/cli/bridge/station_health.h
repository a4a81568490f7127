// Which stations the bridge reads, so that a dead controller does not starve the others.
// A station whose reads of a cycle all end without a reply, three cycles in a row, is demoted:
// nothing is sent to it for the demotion time. Then one probe (a reconnect and one read) brings
// it back or demotes it again. Times are milliseconds of a steady clock, given by the caller.
#pragma once

#include <cstdint>
#include <map>

namespace zeloe::cli::bridge {

constexpr int kSilentCyclesToDemote = 3;

enum class Plan {
    kRead,         // read the gate
    kProbe,        // the demotion is over: reconnect, then read the gate as the probe
    kSkipDemoted,  // demoted: nothing is sent
    kSkipSilent,   // the station gave no reply earlier in this cycle
};

class StationHealth {
  public:
    explicit StationHealth(int64_t demoteMs) : demoteMs_(demoteMs) {}

    void BeginCycle();
    Plan Before(int station, int64_t nowMs);
    // After a read (or a probe's read) of the station: whether the controller replied.
    void After(int station, bool replied, int64_t nowMs);
    // Counts the cycle for every station read in it; demotes those silent three cycles running.
    // Returns how many stations were demoted now.
    int EndCycle(int64_t nowMs);

    bool Demoted(int station) const;

  private:
    struct State {
        int silentCycles = 0;
        int64_t demotedUntil = -1;   // -1: not demoted
        bool probing = false;        // this cycle's probe is under way
        int reads = 0, replies = 0;  // this cycle
    };
    int64_t demoteMs_;
    std::map<int, State> stations_;
};

}  // namespace zeloe::cli::bridge
