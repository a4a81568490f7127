#include "station_health.h"

namespace zeloe::cli::bridge {

void StationHealth::BeginCycle() {
    for (auto& [station, state] : stations_) {
        state.reads = 0;
        state.replies = 0;
    }
}

Plan StationHealth::Before(int station, int64_t nowMs) {
    State& state = stations_[station];
    if (state.demotedUntil >= 0) {
        if (nowMs < state.demotedUntil || state.probing) return Plan::kSkipDemoted;
        state.probing = true;
        return Plan::kProbe;
    }
    return Plan::kRead;
}

void StationHealth::After(int station, bool replied, int64_t nowMs) {
    State& state = stations_[station];
    if (state.probing) {
        state.probing = false;
        if (replied) {
            state.demotedUntil = -1;
            state.silentCycles = 0;
            state.reads = 1;
            state.replies = 1;
        } else {
            state.demotedUntil = nowMs + demoteMs_;
        }
        return;
    }
    ++state.reads;
    if (replied) ++state.replies;
}

int StationHealth::EndCycle(int64_t nowMs) {
    int demoted = 0;
    for (auto& [station, state] : stations_) {
        if (state.demotedUntil >= 0 || state.reads == 0) continue;
        state.silentCycles = state.replies == 0 ? state.silentCycles + 1 : 0;
        if (state.silentCycles >= kSilentCyclesToDemote) {
            state.silentCycles = 0;
            state.demotedUntil = nowMs + demoteMs_;
            ++demoted;
        }
    }
    return demoted;
}

bool StationHealth::Demoted(int station) const {
    const auto it = stations_.find(station);
    return it != stations_.end() && it->second.demotedUntil >= 0;
}

}  // namespace zeloe::cli::bridge
