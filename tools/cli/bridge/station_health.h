// Which stations the bridge reads, so that a hung or dead controller costs the others nothing.
// A read that gets no reply (or finds no connection) ends the station's cycle: its other gates
// are not read then. A station silent for three cycles in a row is demoted: nothing is sent to
// it, except one probe (a reconnect and one read) after the demotion time, which doubles after
// every probe without a reply, up to eight times the first. Times are milliseconds of a steady
// clock, given by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace zeloe::cli::bridge {

constexpr int kSilentCyclesToDemote = 3;
constexpr int kLongestProbePauseFactor = 8;

enum class Plan {
    kRead,         // read the gate
    kProbe,        // the demotion time is over: reconnect, then read the gate as the probe
    kSkipDemoted,  // demoted: nothing is sent
    kSkipSilent,   // the station gave no reply earlier in this cycle
};

// What a station is, as published: the driver's word for the last read, or the demotion.
enum class StationStatus { kUnknown, kConnected, kNoReply, kNoConnection, kDemoted };
const char* StatusText(StationStatus status);

// What the driver made of a read, for the station.
enum class ReadOutcome {
    kReplied,       // result 0 or 1: the controller answered
    kNoReply,       // result 2 on a connection: nothing came in time
    kNoConnection,  // result 2 without a connection: never made, broken, or refused
};

class StationHealth {
  public:
    explicit StationHealth(int64_t demoteMs) : demoteMs_(demoteMs) {}

    void BeginCycle();
    Plan Before(int station, int64_t nowMs);
    void After(int station, ReadOutcome outcome, int64_t nowMs);
    // Counts the cycle for every station read in it; demotes those silent three cycles
    // running. Returns the stations demoted now.
    std::vector<int> EndCycle(int64_t nowMs);

    bool Demoted(int station) const;
    StationStatus Status(int station) const;
    // How long until the next probe of a demoted station, for the messages.
    int64_t ProbePauseMs(int station) const;

  private:
    struct State {
        StationStatus status = StationStatus::kUnknown;
        int silentCycles = 0;
        int64_t demotedUntil = -1;   // -1: not demoted
        int64_t probePauseMs = 0;    // the pause before the next probe
        bool probing = false;        // this cycle's probe is under way
        bool silentNow = false;      // a read of this cycle got no reply
        int reads = 0, replies = 0;  // this cycle
    };
    int64_t demoteMs_;
    std::map<int, State> stations_;
};

}  // namespace zeloe::cli::bridge
