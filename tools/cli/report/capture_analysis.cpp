/*
 * Works out, from a stream of captured connection events, which command each reply belongs to, and
 * gathers per-station and per-gate counts and timings. Add sorts each event by its kind. Commands
 * queue per listen address and connection, and Reply pairs each reply with the oldest queued
 * command. A close, or a queue growing past kMaxAwaiting, counts the commands left over as
 * silences, and replies whose command fixes their length are followed over several pieces. Finish
 * counts the commands still waiting as silences and moves the station reports into a PlantReport,
 * leaving the analysis empty; the free functions derive percentiles and time-out figures from a
 * StationReport.
 */
#include "capture_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace zeloe::cli::report {
namespace {

using tools::CaptureEvent;

// Commands the host has sent and that still wait for a reply, per connection: a controller
// answers in order, so the oldest one owns the next reply. Beyond this many, the oldest is taken
// as unanswered.
constexpr size_t kMaxAwaiting = 16;
// Samples kept per list (reply times, command times): a bound on memory for any capture.
constexpr size_t kMaxSamples = 4'000'000;

std::string FirstLine(const std::string& bytes) {
    return bytes.substr(0, bytes.find('\r'));
}

template <typename T>
void Keep(std::vector<T>& list, T value) {
    if (list.size() < kMaxSamples) list.push_back(value);
}

}  // namespace

// Returns the first word that begins with one or more of the marker characters and has more after
// them, without those markers. In "read %%X1" the word read is skipped and X1 is returned; with no
// such word the result is empty.
std::string GateOfCommand(const std::string& command) {
    std::istringstream words(FirstLine(command));
    std::string word;
    while (words >> word) {
        const size_t start = word.find_first_not_of("^*}{~%|");
        if (start == 0 || start == std::string::npos) continue;
        return word.substr(start);
    }
    return "";
}

// "20 15 TRange." reads end 20 and start 15, so the reply is 2+4*5 = 22 bytes long. A result of 0
// means the length is not fixed, which covers ranges that are empty, reversed or wider than
// 100000.
size_t FixedReplyLength(const std::string& command) {
    const std::string line = FirstLine(command);
    const auto endsWith = [&](const std::string& tail) {
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(" PT32@")) return 22;
    if (endsWith(" TRange.")) {
        std::istringstream words(line);
        long end = 0, start = 0;
        if (words >> end >> start && end > start && end - start <= 100000)
            return 2 + 4 * static_cast<size_t>(end - start);
    }
    return 0;
}

// Nearest rank: rank = ceil(percent/100*n), clamped to 1..n. With 10 values, 50 gives the fifth
// smallest and 99.9 gives ceil(9.99)=10, the largest. An empty list gives 0.
double Percentile(std::vector<float> values, double percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(percent / 100 * values.size()));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

double HostTimeoutMs(const StationReport& station) {
    // A value of -1 means the capture shows no resend; LaterThan then returns nothing for it.
    if (station.resendGaps.empty()) return -1;
    return Percentile(station.resendGaps, 50);
}

double RecommendedTimeoutMs(const StationReport& station) {
    if (station.replyMs.empty()) return 0;
    const double p999 = Percentile(station.replyMs, 99.9);
    // The margin is the larger of 25% and 100 ms, rounded up to 100 ms. A p99.9 of 200 gives 300;
    // a p99.9 of 800 gives 1000.
    const double withMargin = std::max(p999 * 1.25, p999 + 100);
    return std::ceil(withMargin / 100) * 100;
}

std::map<std::string, int> LaterThan(const StationReport& station, double timeoutMs) {
    std::map<std::string, int> byGate;
    if (timeoutMs <= 0) return byGate;
    for (const auto& [name, gate] : station.gates)
        for (float ms : gate.replyMs)
            if (ms > timeoutMs) ++byGate[name];
    return byGate;
}

StationReport& CaptureAnalysis::Station(const std::string& address) {
    StationReport& s = stations_[address];
    s.address = address;
    return s;
}

void CaptureAnalysis::Silence(StationReport& s, const Pending& command) {
    ++s.silences;
    Keep(s.silenceTimes, static_cast<float>(command.t));
    GateStats& g = s.gates[command.gate];
    g.gate = command.gate;
    ++g.silences;
}

void CaptureAnalysis::Add(const CaptureEvent& e) {
    ++events_;
    StationReport& s = Station(e.listen);
    if (s.firstT < 0) s.firstT = e.t;
    s.lastT = std::max(s.lastT, e.t);
    // operator[] creates the connection's entry for any event, and kClosed removes it again.
    Connection& c = connections_[{e.listen, e.connection}];
    switch (e.kind) {
        case CaptureEvent::kConnect:
            ++s.connects;
            Keep(s.connectTimes, static_cast<float>(e.t));
            break;
        case CaptureEvent::kRefused:
            ++s.refused;
            break;
        case CaptureEvent::kClosed:
            if (e.reset) ++s.resets;
            // Commands still waiting when their connection closes never got their reply.
            for (const auto& command : c.awaiting) Silence(s, command);
            connections_.erase({e.listen, e.connection});
            break;
        case CaptureEvent::kCommand: {
            Pending command{e.bytes, GateOfCommand(e.bytes), e.t, FixedReplyLength(e.bytes)};
            // Sent again while the latest command still waits: the host's time-out ran out.
            if (!c.awaiting.empty() && c.awaiting.back().text == command.text)
                Keep(s.resendGaps, static_cast<float>((e.t - c.awaiting.back().t) * 1000));
            ++s.commands;
            Keep(s.commandTimes, static_cast<float>(e.t));
            GateStats& g = s.gates[command.gate];
            g.gate = command.gate;
            ++g.commands;
            // A new command ends any split reply still being followed.
            c.replying = false;
            c.latestText = command.text;
            c.awaiting.push_back(std::move(command));
            // Past kMaxAwaiting, the oldest waiting command is counted as silent and dropped,
            // which bounds the queue.
            if (c.awaiting.size() > kMaxAwaiting) {
                Silence(s, c.awaiting.front());
                c.awaiting.erase(c.awaiting.begin());
            }
            break;
        }
        case CaptureEvent::kReply:
            Reply(s, c, e);
            break;
    }
}

void CaptureAnalysis::Reply(StationReport& s, Connection& c, const CaptureEvent& e) {
    if (c.replying) {
        // The rest of a reply whose length the command fixes.
        c.got += e.bytes.size();
        ++c.pieces;
        // Once the pieces add up to the expected length, the split reply is recorded with its
        // piece sizes and its span in ms.
        if (c.got >= c.current.expected) {
            c.replying = false;
            s.split.push_back(
                {e.t, c.current.gate, c.firstBytes, c.current.expected, (e.t - c.firstT) * 1000});
        }
        return;
    }
    if (c.awaiting.empty()) {
        // Nobody asked: these bytes wait for the host's next command and are read as its reply.
        s.stray.push_back({e.t, c.answeredGate, e.bytes.size()});
        return;
    }
    // Replies come in order, so the oldest waiting command owns this reply.
    const Pending owner = c.awaiting.front();
    c.awaiting.erase(c.awaiting.begin());
    // The tap's own reply time counts from the host's latest bytes: right only for the latest
    // command.
    const bool latest = c.awaiting.empty();
    const double ms = latest && e.replyMs >= 0 ? e.replyMs : (e.t - owner.t) * 1000;
    if (!latest)
        s.late.push_back(
            {e.t, owner.gate, GateOfCommand(c.latestText), ms, owner.text == c.latestText});
    GateStats& g = s.gates[owner.gate];
    g.gate = owner.gate;
    // A reply is an error when its first byte is nonzero; an empty reply is not.
    const bool error = !e.bytes.empty() && e.bytes[0] != 0;
    if (error) {
        ++s.errorReplies;
        ++g.errors;
        if (e.bytes.find("definition unknown") != std::string::npos) g.unknown = true;
    } else {
        ++g.replies;
    }
    ++s.replies;
    Keep(s.replyMs, static_cast<float>(ms));
    Keep(g.replyMs, static_cast<float>(ms));
    Keep(s.replyTimeline, {static_cast<float>(e.t), static_cast<float>(ms)});
    c.answeredGate = owner.gate;
    // A successful reply shorter than its command's fixed length starts following the pieces still
    // to come.
    if (!error && owner.expected > 0 && e.bytes.size() < owner.expected) {
        c.replying = true;
        c.current = owner;
        c.got = e.bytes.size();
        c.firstBytes = e.bytes.size();
        c.firstT = e.t;
        c.pieces = 1;
    }
}

PlantReport CaptureAnalysis::Finish() {
    // Commands left waiting at the end of the capture count as silences, as at a close.
    for (auto& [key, c] : connections_) {
        StationReport& s = Station(key.first);
        for (const auto& command : c.awaiting) Silence(s, command);
    }
    connections_.clear();
    PlantReport plant;
    plant.events = events_;
    for (auto& [address, s] : stations_) plant.stations.push_back(std::move(s));
    stations_.clear();
    return plant;
}

}  // namespace zeloe::cli::report
