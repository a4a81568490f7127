#include "replay.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "controller.h"

namespace zeloe::sim {

std::optional<std::string> Replay::Load(const std::vector<tools::CaptureEvent>& events) {
    using tools::CaptureEvent;
    struct Pending {
        std::string input;  // command bytes not yet framed into commands
        long last = -1;     // the connection's latest exchange in its station's script
    };
    std::map<std::pair<std::string, int>, Pending> connections;
    for (const auto& e : events) {
        Script& script = stations_[e.listen];
        Pending& pending = connections[{e.listen, e.connection}];
        switch (e.kind) {
            case CaptureEvent::kConnect:
                script.connections.push_back(true);
                break;
            case CaptureEvent::kRefused:
                script.connections.push_back(false);
                break;
            case CaptureEvent::kCommand: {
                // The bytes one receive saw: framed into commands as the controller frames them.
                pending.input += e.bytes;
                std::string command;
                while (TakeCommand(pending.input, command)) {
                    script.exchanges.push_back({e.t, command, {}});
                    pending.last = static_cast<long>(script.exchanges.size()) - 1;
                }
                break;
            }
            case CaptureEvent::kReply:
            case CaptureEvent::kClosed: {
                if (e.kind == CaptureEvent::kClosed && e.by != "controller") break;
                if (pending.last < 0) {
                    // Before any command: a close is a connection the controller dropped at once.
                    if (e.kind == CaptureEvent::kClosed && !script.connections.empty())
                        script.connections.back() = false;
                    break;
                }
                Exchange& exchange = script.exchanges[static_cast<size_t>(pending.last)];
                ReplayStep step;
                const double ms = e.kind == CaptureEvent::kReply && e.replyMs >= 0
                                      ? e.replyMs
                                      : (e.t - exchange.t) * 1000;
                // Within the millisecond counter, however far apart the capture's times are.
                step.afterMs = static_cast<int>(
                    std::lround(std::clamp(ms, 0.0, static_cast<double>(INT_MAX))));
                step.bytes = e.bytes;
                step.close = e.kind == CaptureEvent::kClosed;
                step.reset = e.reset;
                exchange.steps.push_back(step);
                break;
            }
        }
    }
    int exchanges = 0;
    for (const auto& [station, script] : stations_)
        exchanges += static_cast<int>(script.exchanges.size() + script.connections.size());
    if (exchanges == 0) return std::string("the capture holds no connection and no command");
    return std::nullopt;
}

std::vector<std::string> Replay::Stations() const {
    std::vector<std::string> addresses;
    for (const auto& [station, script] : stations_) addresses.push_back(station);
    return addresses;
}

bool Replay::Accepts(const std::string& station) {
    auto it = stations_.find(station);
    if (it == stations_.end() || it->second.connections.empty()) return true;
    const bool taken = it->second.connections.front();
    it->second.connections.pop_front();
    return taken;
}

std::optional<std::vector<ReplayStep>> Replay::Answer(const std::string& station,
                                                      const std::string& command) {
    auto it = stations_.find(station);
    if (it != stations_.end()) {
        Script& script = it->second;
        for (size_t k = script.cursor; k < script.exchanges.size(); ++k) {
            if (script.exchanges[k].command != command) continue;
            skipped_ += static_cast<int>(k - script.cursor);
            script.cursor = k + 1;
            ++answered_;
            return script.exchanges[k].steps;
        }
    }
    ++departures_;
    return std::nullopt;
}

int Replay::Left() const {
    int left = 0;
    for (const auto& [station, script] : stations_)
        left += static_cast<int>(script.exchanges.size() - script.cursor);
    return left;
}

}  // namespace zeloe::sim
