#include "station_health.h"

#include <algorithm>

namespace zeloe::cli::bridge {

const char* StatusText(StationStatus status) {
    switch (status) {
        case StationStatus::kConnected:
            return "connected";
        case StationStatus::kNoReply:
            return "no reply";
        case StationStatus::kNoConnection:
            return "no connection";
        case StationStatus::kDemoted:
            return "demoted";
        case StationStatus::kUnknown:
            break;
    }
    return "unknown";
}

void StationHealth::BeginCycle() {
    for (auto& [station, state] : stations_) {
        state.reads = 0;
        state.replies = 0;
        state.silentNow = false;
    }
}

Plan StationHealth::Before(int station, int64_t nowMs) {
    State& state = stations_[station];
    if (state.demotedUntil >= 0) {
        if (nowMs < state.demotedUntil || state.probing || state.silentNow)
            return Plan::kSkipDemoted;
        state.probing = true;
        return Plan::kProbe;
    }
    return state.silentNow ? Plan::kSkipSilent : Plan::kRead;
}

void StationHealth::After(int station, ReadOutcome outcome, int64_t nowMs) {
    State& state = stations_[station];
    const bool replied = outcome == ReadOutcome::kReplied;
    if (state.probing) {
        state.probing = false;
        if (replied) {
            state = State{};
            state.status = StationStatus::kConnected;
            state.reads = state.replies = 1;
        } else {
            // Not again in this cycle; the pause grows up to its cap.
            state.silentNow = true;
            state.probePauseMs =
                std::min(state.probePauseMs * 2, demoteMs_ * kLongestProbePauseFactor);
            state.demotedUntil = nowMs + state.probePauseMs;
        }
        return;
    }
    ++state.reads;
    if (replied) {
        ++state.replies;
        state.status = StationStatus::kConnected;
        return;
    }
    state.silentNow = true;
    state.status =
        outcome == ReadOutcome::kNoReply ? StationStatus::kNoReply : StationStatus::kNoConnection;
}

std::vector<int> StationHealth::EndCycle(int64_t nowMs) {
    std::vector<int> demoted;
    for (auto& [station, state] : stations_) {
        if (state.demotedUntil >= 0 || state.reads == 0) continue;
        state.silentCycles = state.replies == 0 ? state.silentCycles + 1 : 0;
        if (state.silentCycles >= kSilentCyclesToDemote) {
            state.silentCycles = 0;
            state.probePauseMs = demoteMs_;
            state.demotedUntil = nowMs + demoteMs_;
            state.status = StationStatus::kDemoted;
            demoted.push_back(station);
        }
    }
    return demoted;
}

bool StationHealth::Demoted(int station) const {
    const auto it = stations_.find(station);
    return it != stations_.end() && it->second.demotedUntil >= 0;
}

StationStatus StationHealth::Status(int station) const {
    const auto it = stations_.find(station);
    if (it == stations_.end()) return StationStatus::kUnknown;
    return it->second.demotedUntil >= 0 ? StationStatus::kDemoted : it->second.status;
}

int64_t StationHealth::ProbePauseMs(int station) const {
    const auto it = stations_.find(station);
    return it == stations_.end() ? 0 : it->second.probePauseMs;
}

}  // namespace zeloe::cli::bridge
