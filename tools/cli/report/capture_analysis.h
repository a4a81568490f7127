// What a capture of `zeloe tap --log` says about a plant: per station, how many commands got
// replies and how fast, the time-out the host used and the one that would have served, and the
// exchanges that make a host show wrong values (late replies, bytes waiting before a command,
// fixed-length replies in pieces). Events are taken one at a time; what is kept per event is a
// few numbers (reply times, command times), so that a capture of millions of events fits.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "capture.h"

namespace zeloe::cli::report {

struct GateStats {
    std::string gate;
    int commands = 0;
    int replies = 0;       // with status 0
    int errors = 0;        // error replies
    int silences = 0;      // no reply at all
    bool unknown = false;  // the controller answered "definition unknown"
    std::vector<float> replyMs;
};

// A reply that arrived after the host had sent its next command: the host takes it for that
// command's reply.
struct LateReply {
    double t = 0;
    std::string ownerGate;  // the command it answers
    std::string takenBy;    // the command the host sent since
    double afterMs = 0;     // from its own command
    bool sameCommand = false;
};

// A reply of a length the command fixes that came in more than one piece.
struct SplitReply {
    double t = 0;  // when it was complete
    std::string gate;
    size_t firstBytes = 0, expected = 0;
    double gapMs = 0;
};

// Bytes that came when no command waited for a reply: they wait before the next command.
struct StrayBytes {
    double t = 0;
    std::string after;  // the gate of the command answered before them
    size_t bytes = 0;
};

struct StationReport {
    std::string address;
    int commands = 0, replies = 0, errorReplies = 0, silences = 0;
    int connects = 0, refused = 0, resets = 0;
    double firstT = -1, lastT = 0;
    std::vector<float> replyMs;                          // every reply, from its own command
    std::vector<std::pair<float, float>> replyTimeline;  // (t, ms)
    std::vector<float> commandTimes, connectTimes, silenceTimes;
    std::vector<float> resendGaps;  // a command sent again with no reply between: the time-out
    std::map<std::string, GateStats> gates;
    std::vector<LateReply> late;
    std::vector<SplitReply> split;
    std::vector<StrayBytes> stray;
};

struct PlantReport {
    std::vector<StationReport> stations;
    size_t events = 0;
};

// Nearest-rank percentile (0..100) of the values; 0 when there are none.
double Percentile(std::vector<float> values, double percent);
// The host's time-out as the capture shows it: the median pause before a command was sent again
// with no reply between; negative when no command was sent again.
double HostTimeoutMs(const StationReport& station);
// The smallest time-out that would have answered 99.9 % of the replies, with a margin of a
// quarter (at least 100 ms), rounded up to 100 ms; 0 without replies.
double RecommendedTimeoutMs(const StationReport& station);
// The replies later than `timeoutMs`, by gate.
std::map<std::string, int> LaterThan(const StationReport& station, double timeoutMs);

class CaptureAnalysis {
  public:
    void Add(const tools::CaptureEvent& event);
    PlantReport Finish();

  private:
    struct Pending {
        std::string text, gate;
        double t = 0;
        size_t expected = 0;  // reply length the command fixes, or 0
    };
    struct Connection {
        std::vector<Pending> awaiting;  // sent, no reply begun, oldest first
        bool replying = false;          // a reply of fixed length is still coming
        Pending current;                // the command the latest reply belongs to
        size_t got = 0, firstBytes = 0;
        double firstT = 0;
        int pieces = 0;
        std::string latestText;  // the host's latest command
        std::string answeredGate;
    };
    StationReport& Station(const std::string& address);
    void Silence(StationReport& station, const Pending& command);
    void Reply(StationReport& station, Connection& c, const tools::CaptureEvent& e);

    std::map<std::string, StationReport> stations_;
    std::map<std::pair<std::string, int>, Connection> connections_;
    size_t events_ = 0;
};

// The gate a command names ("SPEED" of "^SPEED @@ ."), or "" for one without (the power-up
// clear).
std::string GateOfCommand(const std::string& command);
// The reply length a command fixes: 22 for a point record, 2 + 4 per element of a block read.
size_t FixedReplyLength(const std::string& command);

}  // namespace zeloe::cli::report
