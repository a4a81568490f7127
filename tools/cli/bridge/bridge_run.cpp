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

#if ZELOE_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "bridge.h"
#include "checks.h"
#include "commands.h"
#include "host/codes.h"
#include "host/message_catalogue.h"
#include "late_replies.h"
#include "message_filter.h"
#include "mqtt_link.h"
#include "payload.h"
#include "shown.h"
#include "sparkplug_node.h"
#include "station_health.h"
#include "text_file.h"
#include "time_text.h"
#include "tls_files.h"

namespace zeloe::cli {
namespace {

using bridge::GateState;
using bridge::Json;
using bridge::LinkState;
using bridge::MqttLink;
using bridge::Plan;
using bridge::Quality;
using bridge::ReadOutcome;
using bridge::ResponseTo;
using bridge::StationStatus;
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
    ResponseTo response;     // where a caller of MQTT 5 wants its outcome too
    bool sparkplug = false;  // asked by DCMD: the outcome goes back as Sparkplug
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
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }

  private:
    mutable std::mutex mutex_;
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

// What the bridge knows of one gate besides what it last published.
struct GateRecord {
    GateState published;  // as last published
    bool everPublished = false;
    int64_t publishedMs = 0;
    std::string publishedTime;    // the `time` it was published with
    Json lastGood;                // the value of the last good read; null before the first
    std::string goodTime;         // its time
    std::string attemptTime;      // when its last read ended, or it was last left unread
    uint64_t attemptEpochMs = 0;  // the same, in ms since 1970 (Sparkplug time stamps)
    int64_t readMs = -1;          // when it was last read (steady clock), for every=
    bool unanswered = false;      // its last read got no reply
    bool publishNext = false;     // its next state is published, changed or not
};

uint64_t EpochMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// With deadband=, a number that moved by no more than it is no change to publish.
bool WithinDeadband(double band, const GateState& now, const GateState& published) {
    if (band < 0 || now.result != published.result || now.quality != published.quality ||
        now.error != published.error || !now.value.is_number() || !published.value.is_number())
        return false;
    return std::abs(now.value.get<double>() - published.value.get<double>()) <= band;
}

class Bridge {
  public:
    Bridge(const SessionOptions& sessionOptions, const BridgeOptions& options,
           const std::vector<GateEntry>& gates)
        : options_(options),
          gates_(gates),
          records_(gates.size()),
          health_(int64_t{options.demoteSeconds} * 1000),
          late_(sessionOptions.timeoutMs),
          json_(options.format != "sparkplug"),
          messageFilter_(RefreshMs()) {
        for (size_t i = 0; i < gates_.size(); ++i) byName_[gates_[i].Name()] = i;
        sessionOptions_ = sessionOptions;
        sessionOptions_.onMessage = [this](int category, const char* format,
                                           const std::string& text) {
            if (inRead_) {
                messages_.push_back({category, format, text});
            } else {
                // Start, restarts and Shutdown: said as they come.
                PublishMessage(category, text, 0, false);
            }
        };
    }

    int Run(const bridge::MqttConfig& config, const bridge::SparkplugOptions* sparkplug) {
        if (json_) {
            link_ = std::make_unique<MqttLink>(
                config, [this](const std::string& topic, std::string_view payload, bool retained,
                               const ResponseTo& response) {
                    OnRequest(topic, payload, retained, response);
                });
            if (auto problem = link_->Start(SetSubscriptions())) {
                std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
                return kUsage;
            }
        }
        if (sparkplug != nullptr) {
            bridge::MqttConfig own = config;
            own.clientId += "-spb";  // a session, and a will, of its own
            spb_ = std::make_unique<bridge::SparkplugNode>(*sparkplug, own, SparkplugGates(),
                                                           SparkplugSource());
            if (auto problem = spb_->Start()) {
                std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
                return kUsage;
            }
        }
        if (link_) link_->AwaitFirstOutcome(2000);
        if (spb_) spb_->Link().AwaitFirstOutcome(2000);
        if (LoginWasRefused()) return LoginRefused();

        HostSession session(sessionOptions_);
        if (!session.Ready()) {
            std::fprintf(stderr, "zeloe: %s\n", session.Error().c_str());
            if (link_) {
                link_->GoOffline(kStopWaitMs);
                link_->Disconnect();
            }
            if (spb_) spb_->Stop(kStopWaitMs);
            return kUsage;
        }
        session.Start();
        ExplainMissingStationFile(session, session.Options());
        for (const auto& entry : gates_) {
            if (session.Define(entry.address, entry.hostType).result != kOk)
                std::fprintf(stderr, "zeloe: %s refused by DefineGate\n",
                             Shown(entry.address).c_str());
        }
        Notify("READY=1");

        int code = 0;
        for (int cycle = 1; !gStop && (options_.cycles == 0 || cycle <= options_.cycles); ++cycle) {
            const auto start = std::chrono::steady_clock::now();
            Cycle(session);
            if (spb_ && cycle == 1) {
                spb_->Ready();  // the births declare the values of the first cycle
                spb_->Service();
            }
            lastCycleMs_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            if (options_.stats) std::printf("cycle %d took %.1f ms\n", cycle, lastCycleMs_);
            std::fflush(stdout);
            if (LoginWasRefused()) {
                code = LoginRefused();
                break;
            }
            PublishHealthIfDue();
            if (options_.cycles != 0 && cycle == options_.cycles) break;
            Pause(session, options_.intervalMs);
        }
        if (code != 0) return code;
        Stop(session);
        return 0;
    }

  private:
    static constexpr int kStopWaitMs = 5000;  // for the broker's acknowledgements at a stop
    static constexpr uint32_t kMessageExpirySeconds = 600;

    std::string Topic(const std::string& level) const { return options_.prefix + "/" + level; }
    int64_t RefreshMs() const { return int64_t{options_.refreshSeconds} * 1000; }

    static void Notify(const char* state) {
#if ZELOE_HAVE_SYSTEMD
        sd_notify(0, state);
#else
        (void)state;
#endif
    }

    bool LoginWasRefused() const {
        return (link_ && link_->State() == LinkState::kLoginRefused) ||
               (spb_ && spb_->Link().State() == LinkState::kLoginRefused);
    }

    int LoginRefused() {
        MqttLink& refused =
            link_ && link_->State() == LinkState::kLoginRefused ? *link_ : spb_->Link();
        std::fprintf(
            stderr, "zeloe: the broker refused the login: %s (check --username and the password)\n",
            refused.RefusalText().c_str());
        if (link_) link_->Disconnect();
        if (spb_) spb_->Link().Disconnect();
        return kUsage;
    }

    // The write requests: <prefix>/<name>/set for every gate (a name may have several levels),
    // and one level under the prefix, so that a request for no gate of the list is answered.
    std::vector<std::string> SetSubscriptions() const {
        std::vector<std::string> topics{options_.prefix + "/+/set"};
        for (const auto& gate : gates_)
            if (gate.Name().find('/') != std::string::npos)
                topics.push_back(Topic(gate.Name() + "/set"));
        return topics;
    }

    std::vector<bridge::SparkplugGate> SparkplugGates() const {
        std::vector<bridge::SparkplugGate> out;
        for (const auto& gate : gates_)
            out.push_back({gate.Name(), gate.address, gate.unit, gate.hostType,
                           StationOfAddressOrZero(gate.address)});
        return out;
    }

    // What the Sparkplug node reads of the bridge; all on the driver's thread.
    bridge::SparkplugSource SparkplugSource() {
        bridge::SparkplugSource source;
        source.current = [this](size_t i) {
            return records_[i].everPublished ? records_[i].published : GateState{};
        };
        source.readTimeMs = [this](size_t i) { return records_[i].attemptEpochMs; };
        source.stationAlive = [this](int station) { return StationAlive(station); };
        source.health = [this] { return HealthNow(); };
        source.write = [this](size_t i, const std::string& payload) {
            return CheckWrite(i, payload, false, {}, true);
        };
        return source;
    }

    bool StationAlive(int station) const {
        const StationStatus status = health_.Status(station);
        return status != StationStatus::kNoConnection && status != StationStatus::kDemoted;
    }

    // A requested stop: the read under way has ended; writes still queued are not carried
    // out; the driver's connections are closed; "offline" goes out and the broker's
    // acknowledgements of everything sent are waited for before a clean disconnect.
    void Stop(HostSession& session) {
        Notify("STOPPING=1");
        for (auto& job : writes_.TakeAll())
            PublishOutcome(job, kRefused, std::nullopt, "not carried out: the bridge stopped");
        session.Shutdown();
        if (spb_) spb_->Stop(kStopWaitMs);
        if (!link_) return;
        if (!link_->GoOffline(kStopWaitMs))
            std::fprintf(stderr,
                         "zeloe: the broker did not acknowledge every message within %d s\n",
                         kStopWaitMs / 1000);
        link_->Disconnect();
        if (const size_t dropped = link_->DroppedInAll())
            std::fprintf(stderr, "zeloe: %zu updates were dropped while the broker was away\n",
                         dropped);
    }

    // On the network thread: a write request is checked and queued, or refused at once.
    void OnRequest(const std::string& topic, std::string_view payload, bool retained,
                   const ResponseTo& response) {
        const std::string head = options_.prefix + "/", tail = "/set";
        if (topic.size() <= head.size() + tail.size() || !StartsWith(topic, head.c_str()) ||
            topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
            return;
        const std::string name =
            topic.substr(head.size(), topic.size() - head.size() - tail.size());
        auto refuse = [&](const std::string& why) {
            const std::string outcome =
                bridge::WriteOutcomePayload(kRefused, std::nullopt, why, Timestamp());
            link_->Publish(Topic(name + "/write"), outcome, false);
            link_->Respond(response, outcome);
        };
        if (retained) return refuse("a retained write request is not carried out");
        const auto it = byName_.find(name);
        if (it == byName_.end()) return refuse("not a gate of the bridge's gate list");
        if (auto why = CheckWrite(it->second, payload, retained, response, false)) refuse(*why);
    }

    // The rules of every write, from /set or DCMD: queued, or the refusal.
    std::optional<std::string> CheckWrite(size_t i, std::string_view payload, bool retained,
                                          const ResponseTo& response, bool sparkplug) {
        if (retained) return std::string("a retained write request is not carried out");
        if (!options_.allowWrites)
            return std::string("writes are not allowed (the bridge runs without --allow-writes)");
        const GateEntry& gate = gates_[i];
        if (!gate.writable) return std::string("the gate is not marked rw in the gate list");
        if (payload.empty()) return std::string("an empty payload holds no value");
        auto parsed = bridge::ParseWritePayload(gate.hostType, payload);
        if (auto* why = std::get_if<std::string>(&parsed)) return *why;
        if (!writes_.Push({i, std::get<WriteValue>(std::move(parsed)), response, sparkplug}))
            return "the write queue is full (" + std::to_string(kMaxQueuedWrites) +
                   " writes waiting); not written";
        return std::nullopt;
    }

    // The driver's words for a failure: its first message of the call, retries left out.
    std::string ErrorText(const char* otherwise) const {
        for (const auto& message : messages_) {
            if (IsMessage(message.format.c_str(), msg::kRetry)) continue;
            return message.text.substr(0, kMaxErrorText);
        }
        return otherwise;
    }

    // What a read that failed with result 2 says of the station: no connection when the
    // driver had none to use (it says nothing then) or the connection broke, else no reply.
    ReadOutcome OutcomeOf(int32_t result) const {
        if (result != kNoReply) return ReadOutcome::kReplied;
        if (messages_.empty()) return ReadOutcome::kNoConnection;
        for (const auto& message : messages_)
            if (IsMessage(message.format.c_str(), msg::kReceiveFailed) ||
                IsMessage(message.format.c_str(), msg::kSendFailed))
                return ReadOutcome::kNoConnection;
        return ReadOutcome::kNoReply;
    }

    // One read, its messages published as the filter lets them; the outcome for the station.
    GateState ReadGate(HostSession& session, size_t i, ReadOutcome& outcome) {
        const GateEntry& gate = gates_[i];
        ValueBuffer value{};
        messages_.clear();
        const int timeoutsBefore = session.TimeoutsSeen();
        const auto start = std::chrono::steady_clock::now();
        ++cycleReads_;
        inRead_ = true;
        const int32_t result =
            session.Read(gate.address, StationOfAddressOrZero(gate.address), gate.hostType, value);
        inRead_ = false;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        PublishReadMessages(gate.address);
        std::optional<std::string> warning;
        late_.Note(gate.address, result, ms, session.TimeoutsSeen() > timeoutsBefore, &warning);
        if (warning) {
            std::fprintf(stderr, "zeloe: warning: %s\n", warning->c_str());
            PublishMessage(kCategoryInfo, "zeloe bridge: " + *warning, 0, false);
        }
        outcome = OutcomeOf(result);
        GateRecord& record = records_[i];
        record.attemptTime = Timestamp();
        record.attemptEpochMs = EpochMs();
        record.readMs = NowMs();
        if (result == kOk) {
            GateState state = bridge::StateOfValue(gate.hostType, value);
            if (state.value.is_null()) {
                state.quality = Quality::kBad;
            } else {
                record.lastGood = state.value;
                record.goodTime = record.attemptTime;
            }
            state.goodTime = record.goodTime;
            return state;
        }
        if (result == kRefused) {
            GateState state;
            state.result = result;
            state.quality = Quality::kBad;
            state.error = ErrorText("refused by the driver");
            state.goodTime = record.goodTime;
            return state;
        }
        return Unread(i, outcome == ReadOutcome::kNoReply ? "no reply" : "no connection");
    }

    // A gate without a value of its own now: its last good one, stale, or none, bad.
    GateState Unread(size_t i, const std::string& why) const {
        const GateRecord& record = records_[i];
        GateState state;
        state.result = kNoReply;
        state.error = why;
        state.value = record.lastGood;
        state.quality = record.lastGood.is_null() ? Quality::kBad : Quality::kStale;
        state.goodTime = record.goodTime;
        return state;
    }

    void PublishReadMessages(const std::string& gate) {
        std::vector<bridge::DriverText> texts;
        for (const auto& message : messages_) texts.push_back({message.category, message.text});
        for (const auto& out : messageFilter_.Read(gate, texts, NowMs()))
            PublishMessage(out.category, out.text, out.repeated, out.ended);
    }

    void PublishMessage(int category, const std::string& text, int repeated, bool ended) {
        // The bridge's own words reach a Sparkplug host too.
        if (spb_ && StartsWith(text, "zeloe bridge: ")) spb_->Message(text.substr(14));
        if (!link_) return;
        link_->Publish(Topic("messages"),
                       bridge::MessagePayload(category, text, Timestamp(), repeated, ended), false,
                       kMessageExpirySeconds);
    }

    void Report(size_t i, const GateState& state) {
        GateRecord& record = records_[i];
        const int64_t now = NowMs();
        const bool changed = !(state == record.published) &&
                             !WithinDeadband(gates_[i].deadband, state, record.published);
        const bool due = !record.everPublished || changed || record.publishNext ||
                         now - record.publishedMs >= RefreshMs();
        if (!due) return;
        record.publishNext = false;
        // The time of the last attempt; a gate not read yet (its station skipped) has none.
        record.publishedTime = record.attemptTime.empty() ? Timestamp() : record.attemptTime;
        if (link_)
            link_->Publish(Topic(gates_[i].Name()),
                           bridge::ValuePayload(state, record.publishedTime), true);
        if (spb_) spb_->Data(i, state, record.attemptEpochMs);
        record.published = state;
        record.everPublished = true;
        record.publishedMs = now;
    }

    void ReportStation(int station) {
        const StationStatus status = health_.Status(station);
        auto& published = stationStatus_[station];
        if (status == StationStatus::kUnknown || status == published) return;
        published = status;
        if (spb_) spb_->Station(station, StationAlive(station));
        if (!link_) return;
        char level[16];
        std::snprintf(level, sizeof level, "station/%03d", station);
        link_->Publish(Topic(level), bridge::StatusText(status), true);
    }

    // After a connect to a broker without the bridge's session: every retained topic again.
    void RepublishIfFresh() {
        if (spb_) spb_->Service();
        if (!link_ || !link_->TakeFreshSession()) return;
        for (size_t i = 0; i < gates_.size(); ++i) {
            GateRecord& record = records_[i];
            if (!record.everPublished) continue;
            link_->Publish(Topic(gates_[i].Name()),
                           bridge::ValuePayload(record.published, record.publishedTime), true);
            record.publishedMs = NowMs();
        }
        for (const auto& [station, status] : stationStatus_) {
            char level[16];
            std::snprintf(level, sizeof level, "station/%03d", station);
            link_->Publish(Topic(level), bridge::StatusText(status), true);
        }
        if (healthPublishedMs_ >= 0) PublishHealth();
    }

    void PublishHealth() {
        if (link_)
            link_->Publish(Topic("bridge"), bridge::HealthPayload(HealthNow(), Timestamp()), true);
        if (spb_) spb_->Health();
        healthPublishedMs_ = NowMs();
    }

    bridge::Health HealthNow() const {
        bridge::Health health;
        health.cycleMs = lastCycleMs_;
        health.reads = lastCycleReads_;
        health.gates = gates_.size();
        for (const auto& record : records_) {
            if (record.published.quality == Quality::kStale) ++health.stale;
            if (record.published.quality == Quality::kBad) ++health.bad;
        }
        health.bufferFill = link_ ? link_->Waiting() : 0;
        health.dropped = link_ ? link_->DroppedInAll() : 0;
        health.writesWaiting = writes_.Size();
        return health;
    }

    void PublishHealthIfDue() {
        if (healthPublishedMs_ < 0 || NowMs() - healthPublishedMs_ >= RefreshMs()) PublishHealth();
    }

    // The gates in the order of the list, except that those whose last read got no reply come
    // last: a gate that never answers, on a station that answers its others, does not keep
    // them from being read.
    std::vector<size_t> CycleOrder() const {
        std::vector<size_t> order;
        for (int late = 0; late < 2; ++late)
            for (size_t i = 0; i < gates_.size(); ++i)
                if (records_[i].unanswered == (late == 1)) order.push_back(i);
        return order;
    }

    void Cycle(HostSession& session) {
        health_.BeginCycle();
        cycleReads_ = 0;
        std::map<int, bool> restarted;  // at most one reconnect per station and cycle
        for (const size_t i : CycleOrder()) {
            if (gStop) break;
            RunWrites(session);
            RepublishIfFresh();
            Notify("WATCHDOG=1");
            if (gStop) break;
            // every=: a gate read less often is left as it was until it is due.
            if (gates_[i].everyMs > 0 && records_[i].readMs >= 0 &&
                NowMs() - records_[i].readMs < gates_[i].everyMs)
                continue;
            const int station = StationOfAddressOrZero(gates_[i].address);
            const Plan plan = health_.Before(station, NowMs());
            if (plan == Plan::kSkipDemoted || plan == Plan::kSkipSilent) {
                records_[i].attemptTime = Timestamp();  // left unread now, for its station
                Report(i, Unread(i, bridge::StatusText(health_.Status(station))));
                continue;
            }
            if (plan == Plan::kProbe) {
                session.Restart(station);
                restarted[station] = true;
            }
            ReadOutcome outcome = ReadOutcome::kReplied;
            GateState state = ReadGate(session, i, outcome);
            if (outcome == ReadOutcome::kNoConnection && !messages_.empty() &&
                !restarted[station]) {
                // A connection that broke is the host's to mend: reconnect, and read once more.
                restarted[station] = true;
                if (session.Restart(station) == kOk) state = ReadGate(session, i, outcome);
            }
            const bool wasDemoted = health_.Demoted(station);
            health_.After(station, outcome, NowMs());
            if (wasDemoted && !health_.Demoted(station)) {
                const std::string back =
                    "zeloe bridge: station " + std::to_string(station) + " answers again";
                std::fprintf(stderr, "zeloe: %s\n", back.c_str() + 13);
                PublishMessage(kCategoryAlarm, back, 0, false);
            }
            records_[i].unanswered = outcome != ReadOutcome::kReplied;
            if (plan == Plan::kProbe && outcome != ReadOutcome::kReplied)
                state = Unread(i, "demoted");
            Report(i, state);
            ReportStation(station);
        }
        lastCycleReads_ = cycleReads_;
        for (const int station : health_.EndCycle(NowMs())) {
            const std::string what = "station " + std::to_string(station) + " demoted after " +
                                     std::to_string(bridge::kSilentCyclesToDemote) +
                                     " cycles without a reply; probed again in " +
                                     std::to_string(health_.ProbePauseMs(station) / 1000) + " s";
            std::fprintf(stderr, "zeloe: %s\n", what.c_str());
            PublishMessage(kCategoryAlarm, "zeloe bridge: " + what, 0, false);
            ReportStation(station);
        }
    }

    void PublishOutcome(const WriteJob& job, int32_t result, const std::optional<Json>& value,
                        const std::string& error) {
        if (job.sparkplug) {
            // The value the controller holds is the metric's next DDATA, changed or not.
            if (result == kOk) records_[job.gate].publishNext = true;
            spb_->WriteDone(job.gate, result, value, error);
            return;
        }
        const std::string outcome = bridge::WriteOutcomePayload(result, value, error, Timestamp());
        link_->Publish(Topic(gates_[job.gate].Name() + "/write"), outcome, false);
        link_->Respond(job.response, outcome);
    }

    void RunWrites(HostSession& session) {
        for (auto& job : writes_.TakeAll()) {
            const GateEntry& gate = gates_[job.gate];
            const int station = StationOfAddressOrZero(gate.address);
            if (gStop) {
                PublishOutcome(job, kRefused, std::nullopt, "not carried out: the bridge stopped");
                continue;
            }
            if (health_.Demoted(station)) {
                PublishOutcome(job, kNoReply, job.value.value,
                               "the station is demoted; not written");
                continue;
            }
            messages_.clear();
            inRead_ = true;
            const int32_t result =
                session.Write(gate.address, station, gate.hostType, job.value.buffer);
            inRead_ = false;
            PublishReadMessages(gate.address + "/write");
            const std::string error =
                result == kOk
                    ? ""
                    : ErrorText(result == kRefused ? "refused by the driver" : "no reply");
            PublishOutcome(job, result, bridge::SentValue(gate.hostType, job.value.buffer), error);
        }
    }

    void Pause(HostSession& session, int ms) {
        const int64_t end = NowMs() + ms;
        while (!gStop && !LoginWasRefused()) {
            RunWrites(session);
            RepublishIfFresh();
            Notify("WATCHDOG=1");
            const int64_t left = end - NowMs();
            if (left <= 0) break;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min<int64_t>(left, kSliceMs)));
        }
    }

    const BridgeOptions& options_;
    const std::vector<GateEntry>& gates_;
    SessionOptions sessionOptions_;
    std::map<std::string, size_t> byName_;
    std::unique_ptr<MqttLink> link_;  // the JSON topics' connection; none with --format sparkplug
    std::unique_ptr<bridge::SparkplugNode> spb_;
    WriteQueue writes_;
    std::vector<GateRecord> records_;
    bridge::StationHealth health_;
    std::map<int, StationStatus> stationStatus_;  // as last published
    LateReplies late_;
    bool json_;  // the JSON topics (--format json or both)
    bridge::MessageFilter messageFilter_;
    struct DriverMessage {
        int category;
        std::string format;  // its catalogue entry's
        std::string text;
    };
    std::vector<DriverMessage> messages_;  // the driver's messages of the read under way
    bool inRead_ = false;
    double lastCycleMs_ = 0;
    size_t cycleReads_ = 0, lastCycleReads_ = 0;  // reads sent to controllers
    int64_t healthPublishedMs_ = -1;
};

}  // namespace

int RunBridge(const SessionOptions& session, const BridgeOptions& o,
              const std::vector<GateEntry>& gates) {
    if (auto problem = bridge::PrefixProblem(o.prefix)) {
        std::fprintf(stderr, "zeloe: --prefix: %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    std::map<std::string, int> seen;
    bridge::SparkplugOptions sparkplug;
    for (const auto& entry : gates) {
        const std::string where = o.gateList + ":" + std::to_string(entry.line) + ": ";
        // An address is one topic level; a name given may have several.
        if (auto problem = entry.name.empty() ? bridge::TopicLevelProblem(entry.address)
                                              : bridge::NameProblem(entry.name)) {
            std::fprintf(stderr, "zeloe: %s%s\n", where.c_str(), Shown(*problem).c_str());
            return kUsage;
        }
        if (!seen.emplace(entry.Name(), entry.line).second) {
            std::fprintf(stderr, "zeloe: %s%s is listed twice (first on line %d): one topic each\n",
                         where.c_str(), Shown(entry.Name()).c_str(), seen[entry.Name()]);
            return kUsage;
        }
        if (!entry.device.empty()) {
            const int station = StationOfAddressOrZero(entry.address);
            if (auto problem = bridge::TopicLevelProblem(entry.device)) {
                std::fprintf(stderr, "zeloe: %sdevice=: %s\n", where.c_str(),
                             Shown(*problem).c_str());
                return kUsage;
            }
            auto [it, fresh] = sparkplug.names.emplace(station, entry.device);
            if (!fresh && it->second != entry.device) {
                std::fprintf(stderr, "zeloe: %sstation %d is device %s already, not %s\n",
                             where.c_str(), station, Shown(it->second).c_str(),
                             Shown(entry.device).c_str());
                return kUsage;
            }
        }
    }
    std::string format = o.format.empty() ? (o.sparkplug.empty() ? "json" : "both") : o.format;
    if (format != "json" && o.sparkplug.empty()) {
        std::fprintf(stderr, "zeloe: --format %s needs --sparkplug GROUP/EDGE_NODE\n",
                     format.c_str());
        return kUsage;
    }
    if (!o.sparkplug.empty()) {
        const size_t slash = o.sparkplug.find('/');
        sparkplug.group = o.sparkplug.substr(0, slash);
        sparkplug.edgeNode = slash == std::string::npos ? "" : o.sparkplug.substr(slash + 1);
        for (const auto& [what, level] :
             {std::pair{"group", sparkplug.group}, std::pair{"edge node", sparkplug.edgeNode},
              std::pair{"primary host", o.primaryHost}}) {
            if (level.empty() && std::string(what) == "primary host") continue;
            if (auto problem = bridge::TopicLevelProblem(level)) {
                std::fprintf(stderr, "zeloe: --sparkplug GROUP/EDGE_NODE, the %s: %s\n", what,
                             Shown(*problem).c_str());
                return kUsage;
            }
        }
        sparkplug.primaryHost = o.primaryHost;
    } else if (!o.primaryHost.empty()) {
        std::fprintf(stderr, "zeloe: --primary-host is for --sparkplug\n");
        return kUsage;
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
    if (auto problem = bridge::TlsFilesProblem(o.caFile, o.certFile, o.keyFile)) {
        std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    if (auto problem = ReadPassword(o, config.password)) {
        std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
        return kUsage;
    }
    for (const auto& [what, text, utf8] :
         {std::tuple{"--client-id", &o.clientId, true}, std::tuple{"--username", &o.username, true},
          std::tuple{"the password",
                     config.password ? static_cast<const std::string*>(&*config.password) : nullptr,
                     false}}) {
        if (text == nullptr) continue;
        if (auto problem = bridge::MqttStringProblem(what, *text, utf8)) {
            std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
            return kUsage;
        }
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
    BridgeOptions options = o;
    options.format = format;
    return Bridge(session, options, gates).Run(config, o.sparkplug.empty() ? nullptr : &sparkplug);
}

}  // namespace zeloe::cli
