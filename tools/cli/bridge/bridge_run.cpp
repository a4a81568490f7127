// `zeloe bridge` at work: one thread owns the driver and polls the gate list; the MQTT link's
// network thread only checks write requests and queues them. Writes run in the poll loop
// between two reads, in the order they arrived.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "bridge.h"
#include "checks.h"
#include "commands.h"
#include "host/codes.h"
#include "host/message_catalogue.h"
#include "late_replies.h"
#include "mqtt_link.h"
#include "payload.h"
#include "shown.h"
#include "station_health.h"
#include "text_file.h"
#include "time_text.h"

namespace zeloe::cli {
namespace {

using bridge::GateState;
using bridge::Json;
using bridge::LinkState;
using bridge::MqttLink;
using bridge::Plan;
using bridge::WriteValue;

constexpr size_t kMaxQueuedWrites = 100;
constexpr size_t kMaxErrorText = 200;
constexpr int kSliceMs = 20;  // how often a pause looks for writes and stop requests

std::atomic<bool> gStop{false};

void OnStopSignal(int) {
    gStop = true;
}

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool StartsWith(const std::string& text, const char* head) {
    return text.rfind(head, 0) == 0;
}

struct WriteJob {
    size_t gate;
    WriteValue value;
};

// Write requests checked on the network thread, carried out on the driver's.
class WriteQueue {
  public:
    bool Push(WriteJob job) {
        std::lock_guard lock(mutex_);
        if (jobs_.size() >= kMaxQueuedWrites) return false;
        jobs_.push_back(std::move(job));
        return true;
    }
    std::deque<WriteJob> TakeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(jobs_, {});
    }

  private:
    std::mutex mutex_;
    std::deque<WriteJob> jobs_;
};

// HOST[:PORT], or [IPv6]:PORT.
std::optional<std::string> ParseBroker(const std::string& text, bool tls, std::string& host,
                                       int& port) {
    port = tls ? 8883 : 1883;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) return "\"" + text + "\": no closing ]";
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return "\"" + text + "\": expected :PORT after ]";
            portText = text.substr(close + 2);
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        host = text.substr(0, text.find(':'));
        portText = text.substr(text.find(':') + 1);
    } else {
        host = text;
    }
    if (host.empty()) return "\"" + text + "\": no host";
    if (!portText.empty() || text.back() == ':') {
        if (portText.empty() || portText.size() > 5 ||
            portText.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(portText) < 1 || std::stoi(portText) > 65535)
            return "\"" + text + "\": the port must be 1..65535";
        port = std::stoi(portText);
    }
    return std::nullopt;
}

// The password: from the environment or the first line of a file, never from the command line.
std::optional<std::string> ReadPassword(const BridgeOptions& o,
                                        std::optional<std::string>& password) {
    if (!o.passwordFile.empty()) {
        std::string content;
        if (auto problem = tools::ReadRegularFile(o.passwordFile, 4096, content)) return problem;
        const auto lines = tools::SplitLines(content);
        password = lines.empty() ? std::string() : lines.front();
    } else if (const char* env = std::getenv("ZELOE_MQTT_PASSWORD")) {
        password = env;
    }
    if (password && o.username.empty()) return std::string("a password needs --username");
    return std::nullopt;
}

class Bridge {
  public:
    Bridge(const SessionOptions& sessionOptions, const BridgeOptions& options,
           const std::vector<GateEntry>& gates)
        : options_(options),
          gates_(gates),
          health_(int64_t{options.demoteSeconds} * 1000),
          late_(sessionOptions.timeoutMs) {
        for (size_t i = 0; i < gates_.size(); ++i) byAddress_[gates_[i].address] = i;
        last_.resize(gates_.size());
        published_.assign(gates_.size(), false);
        lastPublishMs_.assign(gates_.size(), 0);
        sessionOptions_ = sessionOptions;
        sessionOptions_.onMessage = [this](int category, const char* format,
                                           const std::string& text) {
            messages_.push_back({format, text});
            if (link_)
                link_->Publish(Topic("messages"),
                               bridge::MessagePayload(category, text, Timestamp()), false);
        };
    }

    int Run(const bridge::MqttConfig& config) {
        link_ = std::make_unique<MqttLink>(
            config, [this](const std::string& topic, std::string_view payload, bool retained) {
                OnRequest(topic, payload, retained);
            });
        if (auto problem = link_->Start(options_.prefix + "/+/set")) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
        link_->AwaitFirstOutcome(2000);
        if (link_->State() == LinkState::kLoginRefused) return LoginRefused();

        HostSession session(sessionOptions_);
        if (!session.Ready()) {
            std::fprintf(stderr, "zeloe: %s\n", session.Error().c_str());
            link_->Offline();
            link_->Disconnect();
            return kUsage;
        }
        session.Start();
        ExplainMissingStationFile(session, session.Options());
        for (const auto& entry : gates_) {
            if (session.Define(entry.address, entry.hostType).result != kOk)
                std::fprintf(stderr, "zeloe: %s refused by DefineGate\n",
                             Shown(entry.address).c_str());
        }

        int code = 0;
        for (int cycle = 1; !gStop && (options_.cycles == 0 || cycle <= options_.cycles); ++cycle) {
            const auto start = std::chrono::steady_clock::now();
            Cycle(session);
            if (options_.stats)
                std::printf("cycle %d took %.1f ms\n", cycle,
                            std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count());
            std::fflush(stdout);
            if (link_->State() == LinkState::kLoginRefused) {
                code = LoginRefused();
                break;
            }
            if (options_.cycles != 0 && cycle == options_.cycles) break;
            Pause(session, options_.intervalMs);
        }
        RunWrites(session);  // what arrived during the last read is not lost
        if (code == 0) link_->Offline();
        session.Shutdown();
        link_->Disconnect();
        return code;
    }

  private:
    std::string Topic(const std::string& level) const { return options_.prefix + "/" + level; }

    int LoginRefused() {
        std::fprintf(
            stderr, "zeloe: the broker refused the login: %s (check --username and the password)\n",
            link_->RefusalText().c_str());
        link_->Disconnect();
        return kUsage;
    }

    // On the network thread: a write request is checked and queued, or refused at once.
    void OnRequest(const std::string& topic, std::string_view payload, bool retained) {
        const std::string head = options_.prefix + "/", tail = "/set";
        if (topic.size() <= head.size() + tail.size() || !StartsWith(topic, head.c_str()) ||
            topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
            return;
        const std::string address =
            topic.substr(head.size(), topic.size() - head.size() - tail.size());
        auto refuse = [&](const std::string& why) {
            link_->Publish(Topic(address + "/write"),
                           bridge::WriteOutcomePayload(kRefused, std::nullopt, why, Timestamp()),
                           false);
        };
        if (retained) return refuse("a retained write request is not carried out");
        const auto it = byAddress_.find(address);
        if (it == byAddress_.end()) return refuse("not a gate of the bridge's gate list");
        if (!options_.allowWrites)
            return refuse("writes are not allowed (the bridge runs without --allow-writes)");
        const GateEntry& gate = gates_[it->second];
        if (!gate.writable) return refuse("the gate is not marked rw in the gate list");
        if (payload.empty()) return refuse("an empty payload holds no value");
        auto parsed = bridge::ParseWritePayload(gate.hostType, payload);
        if (auto* why = std::get_if<std::string>(&parsed)) return refuse(*why);
        if (!writes_.Push({it->second, std::get<WriteValue>(std::move(parsed))}))
            refuse("the write queue is full (" + std::to_string(kMaxQueuedWrites) +
                   " writes waiting); not written");
    }

    // The driver's words for a failure: its first message of the call, retries left out.
    std::string ErrorText(const char* otherwise) const {
        for (const auto& message : messages_) {
            if (IsMessage(message.format.c_str(), msg::kRetry)) continue;
            return message.text.substr(0, kMaxErrorText);
        }
        return otherwise;
    }

    bool ConnectionBroke() const {
        for (const auto& message : messages_)
            if (IsMessage(message.format.c_str(), msg::kReceiveFailed) ||
                IsMessage(message.format.c_str(), msg::kSendFailed))
                return true;
        return false;
    }

    GateState ReadGate(HostSession& session, size_t i, bool& broke) {
        const GateEntry& gate = gates_[i];
        ValueBuffer value{};
        messages_.clear();
        const int timeoutsBefore = session.TimeoutsSeen();
        const auto start = std::chrono::steady_clock::now();
        const int32_t result =
            session.Read(gate.address, StationOfAddressOrZero(gate.address), gate.hostType, value);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::optional<std::string> warning;
        late_.Note(gate.address, result, ms, session.TimeoutsSeen() > timeoutsBefore, &warning);
        if (warning) std::fprintf(stderr, "zeloe: warning: %s\n", warning->c_str());
        broke = result == kNoReply && ConnectionBroke();
        if (result == kOk) return bridge::StateOfValue(gate.hostType, value);
        GateState state;
        state.result = result;
        state.error = result == kRefused ? ErrorText("refused by the driver")
                                         : (broke ? "no connection" : "no reply");
        return state;
    }

    void Report(size_t i, const GateState& state) {
        const int64_t now = NowMs();
        const bool due = !published_[i] || !(state == last_[i]) ||
                         now - lastPublishMs_[i] >= int64_t{options_.refreshSeconds} * 1000;
        if (!due) return;
        link_->Publish(Topic(gates_[i].address), bridge::ValuePayload(state, Timestamp()), true);
        last_[i] = state;
        published_[i] = true;
        lastPublishMs_[i] = now;
    }

    static GateState Failure(int32_t result, const std::string& error) {
        GateState state;
        state.result = result;
        state.error = error;
        return state;
    }

    void Cycle(HostSession& session) {
        health_.BeginCycle();
        std::map<int, bool> restarted;  // at most one reconnect per station and cycle
        for (size_t i = 0; i < gates_.size() && !gStop; ++i) {
            RunWrites(session);
            const int station = StationOfAddressOrZero(gates_[i].address);
            const Plan plan = health_.Before(station, NowMs());
            if (plan == Plan::kSkipDemoted) {
                Report(i, Failure(kNoReply, "demoted"));
                continue;
            }
            if (plan == Plan::kProbe) {
                messages_.clear();
                session.Restart(station);
                restarted[station] = true;
            }
            bool broke = false;
            GateState state = ReadGate(session, i, broke);
            if (broke && !restarted[station]) {
                // A broken connection is the host's to mend: reconnect, and read once more.
                restarted[station] = true;
                messages_.clear();
                if (session.Restart(station) == kOk) state = ReadGate(session, i, broke);
            }
            const bool replied = state.result != kNoReply;
            health_.After(station, replied, NowMs());
            if (plan == Plan::kProbe && !replied) state = Failure(kNoReply, "demoted");
            Report(i, state);
        }
        if (const int demoted = health_.EndCycle(NowMs()))
            std::fprintf(stderr,
                         "zeloe: %d station(s) demoted after %d cycles without a reply; tried "
                         "again in %d s\n",
                         demoted, bridge::kSilentCyclesToDemote, options_.demoteSeconds);
    }

    void RunWrites(HostSession& session) {
        for (auto& job : writes_.TakeAll()) {
            const GateEntry& gate = gates_[job.gate];
            const int station = StationOfAddressOrZero(gate.address);
            const std::string outcome = Topic(gate.address + "/write");
            if (health_.Demoted(station)) {
                link_->Publish(
                    outcome,
                    bridge::WriteOutcomePayload(kNoReply, job.value.value,
                                                "the station is demoted; not written", Timestamp()),
                    false);
                continue;
            }
            messages_.clear();
            const int32_t result =
                session.Write(gate.address, station, gate.hostType, job.value.buffer);
            const std::string error =
                result == kOk
                    ? ""
                    : ErrorText(result == kRefused ? "refused by the driver" : "no reply");
            link_->Publish(outcome,
                           bridge::WriteOutcomePayload(result, job.value.value, error, Timestamp()),
                           false);
        }
    }

    void Pause(HostSession& session, int ms) {
        const int64_t end = NowMs() + ms;
        while (!gStop && link_->State() != LinkState::kLoginRefused) {
            RunWrites(session);
            const int64_t left = end - NowMs();
            if (left <= 0) break;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min<int64_t>(left, kSliceMs)));
        }
    }

    const BridgeOptions& options_;
    const std::vector<GateEntry>& gates_;
    SessionOptions sessionOptions_;
    std::map<std::string, size_t> byAddress_;
    std::unique_ptr<MqttLink> link_;
    WriteQueue writes_;
    bridge::StationHealth health_;
    LateReplies late_;
    struct DriverMessage {
        std::string format;  // its catalogue entry's
        std::string text;
    };
    std::vector<DriverMessage> messages_;  // the driver's messages of the call under way
    std::vector<GateState> last_;
    std::vector<bool> published_;
    std::vector<int64_t> lastPublishMs_;
};

}  // namespace

int RunBridge(const SessionOptions& session, const BridgeOptions& o,
              const std::vector<GateEntry>& gates) {
    if (auto problem = bridge::PrefixProblem(o.prefix)) {
        std::fprintf(stderr, "zeloe: --prefix: %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    std::map<std::string, int> seen;
    for (const auto& entry : gates) {
        const std::string where = o.gateList + ":" + std::to_string(entry.line) + ": ";
        if (auto problem = bridge::TopicLevelProblem(entry.address)) {
            std::fprintf(stderr, "zeloe: %s%s\n", where.c_str(), Shown(*problem).c_str());
            return kUsage;
        }
        if (!seen.emplace(entry.address, entry.line).second) {
            std::fprintf(stderr, "zeloe: %s%s is listed twice (first on line %d): one topic each\n",
                         where.c_str(), Shown(entry.address).c_str(), seen[entry.address]);
            return kUsage;
        }
    }
    bridge::MqttConfig config;
    if (auto problem = ParseBroker(o.broker, !o.caFile.empty(), config.host, config.port)) {
        std::fprintf(stderr, "zeloe: --mqtt %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    if (o.certFile.empty() != o.keyFile.empty() || (!o.certFile.empty() && o.caFile.empty())) {
        std::fprintf(stderr, "zeloe: --cert and --key go together, and with --cafile\n");
        return kUsage;
    }
    if (auto problem = ReadPassword(o, config.password)) {
        std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    config.prefix = o.prefix;
    config.clientId = o.clientId.empty() ? "zeloe-bridge-" + std::to_string(getpid()) : o.clientId;
    config.username = o.username;
    config.caFile = o.caFile;
    config.certFile = o.certFile;
    config.keyFile = o.keyFile;
    config.qos = o.qos;
    config.keepAliveSeconds = o.keepAliveSeconds;
    config.buffer = static_cast<size_t>(o.buffer);

    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    std::signal(SIGPIPE, SIG_IGN);
    return Bridge(session, o, gates).Run(config);
}

}  // namespace zeloe::cli
