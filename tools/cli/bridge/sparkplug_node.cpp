/*
 * Publishes the bridge's gates, stations and health as a Sparkplug B edge node on its own MQTT
 * link, and turns NCMD and DCMD commands into rebirths and writes. Start sets a last will of
 * NDEATH whose bdSeq is fresh for each connection, and subscribes to commands and, when one is
 * named, the primary host's STATE. OnMessage runs on the network thread and, under inboxMutex_,
 * files commands and notes the host's state; Service drains them on the driver thread. Service
 * births a session only once Ready was called and the host is online on this connection, and runs
 * commands only in that session. Data, Station, Health and Message publish only while born_ is the
 * current connection.
 */
#include "sparkplug_node.h"

#include <chrono>
#include <cstdio>

#include "gate/kinds.h"

namespace zeloe::cli::bridge {
namespace {

using sparkplug::Metric;

// The two node metrics besides the health counts; only the rebirth takes an NCMD.
constexpr char kRebirth[] = "Node Control/Rebirth";
constexpr char kBridgeMessage[] = "Bridge/Message";
// A command carries at most this many metrics; more are not taken (each could be a refusal).
constexpr size_t kMaxCommandMetrics = 100;

// Milliseconds since the system clock's epoch, the unit of every Sparkplug timestamp here.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// Float, on/off and text have their own Sparkplug types; every other host type goes out as Int32.
uint32_t DataTypeOf(int32_t hostType) {
    switch (hostType) {
        case HostFloat:
            return sparkplug::kFloat;
        case HostOnOff:
            return sparkplug::kBoolean;
        case HostText:
            return sparkplug::kString;
        default:
            return sparkplug::kInt32;  // an integer, or a status word
    }
}

// A published JSON value as the metric's value; null when there is none.
void SetValue(Metric& metric, const Json& value) {
    // The order matters: booleans and strings are taken before numbers. A number becomes a double
    // only when the metric's datatype is Float, so callers set datatype first. For example, JSON 3
    // on a float gate gives 3.0 and on an integer gate gives int64 3. Objects and arrays become
    // null.
    if (value.is_null()) {
        metric.isNull = true;
    } else if (value.is_boolean()) {
        metric.value = value.get<bool>();
    } else if (value.is_string()) {
        metric.value = value.get<std::string>();
    } else if (metric.datatype == sparkplug::kFloat) {
        metric.value = value.get<double>();
    } else if (value.is_number()) {
        metric.value = value.get<int64_t>();
    } else {
        metric.isNull = true;
    }
}

// A named metric without an alias, for node metrics that are always sent by name.
Metric Number(const char* name, uint32_t type, sparkplug::Value value) {
    Metric metric;
    metric.name = name;
    metric.datatype = type;
    metric.value = std::move(value);
    return metric;
}

// The order here is the order in NBIRTH and in every health NDATA; the counts are sent as Int64.
std::vector<Metric> HealthMetrics(const Health& h) {
    return {
        Number("Bridge/Cycle ms", sparkplug::kDouble, h.cycleMs),
        Number("Bridge/Gates", sparkplug::kInt64, static_cast<int64_t>(h.gates)),
        Number("Bridge/Stale", sparkplug::kInt64, static_cast<int64_t>(h.stale)),
        Number("Bridge/Bad", sparkplug::kInt64, static_cast<int64_t>(h.bad)),
        Number("Bridge/Dropped", sparkplug::kInt64, static_cast<int64_t>(h.dropped)),
        Number("Bridge/Writes waiting", sparkplug::kInt64, static_cast<int64_t>(h.writesWaiting))};
}

// The text of a /set payload that asks for a DCMD metric's value; nothing without a value.
std::optional<std::string> RequestText(const Metric& metric) {
    // An integer is sent as its decimal text, and a double or a string as JSON, so a string abc
    // becomes "abc". This is the form the bridge's /set parsing expects. A metric holding any
    // other kind of value gives nothing.
    if (metric.isNull) return std::nullopt;
    if (const auto* number = std::get_if<int64_t>(&metric.value)) return std::to_string(*number);
    if (const auto* number = std::get_if<double>(&metric.value)) return Json(*number).dump();
    if (const auto* flag = std::get_if<bool>(&metric.value)) return *flag ? "true" : "false";
    if (const auto* text = std::get_if<std::string>(&metric.value)) return Json(*text).dump();
    return std::nullopt;
}

}  // namespace

SparkplugNode::SparkplugNode(SparkplugOptions options, MqttConfig config,
                             std::vector<SparkplugGate> gates, SparkplugSource source)
    : options_(std::move(options)),
      config_(std::move(config)),
      gates_(std::move(gates)),
      source_(std::move(source)) {
    // stations_ lists each station's gate indexes in gate order. If two gates share a name,
    // byName_ keeps the later one.
    for (size_t i = 0; i < gates_.size(); ++i) {
        stations_[gates_[i].station].push_back(i);
        byName_[gates_[i].name] = i;
    }
}

SparkplugNode::~SparkplugNode() = default;

std::string SparkplugNode::NodeTopic(const char* type) const {
    // For example, group plant, edge node line1 and type NBIRTH give spBv1.0/plant/NBIRTH/line1.
    return "spBv1.0/" + options_.group + "/" + type + "/" + options_.edgeNode;
}

std::string SparkplugNode::DeviceName(int station) const {
    const auto it = options_.names.find(station);
    if (it != options_.names.end()) return it->second;
    // A station without a given name is numbered, so station 7 becomes station-007; 24 bytes hold
    // any int.
    char name[24];
    std::snprintf(name, sizeof name, "station-%03d", station);
    return name;
}

std::string SparkplugNode::DeviceTopic(const char* type, int station) const {
    return NodeTopic(type) + "/" + DeviceName(station);
}

std::string SparkplugNode::DeathPayload() const {
    sparkplug::Payload payload;
    // It uses willBdSeq_, the bdSeq of the current connection's will, so an NDEATH sent by Service
    // or Stop matches the will.
    payload.timestamp = NowMs();
    payload.metrics.push_back(
        Number("bdSeq", sparkplug::kInt64, static_cast<int64_t>(willBdSeq_.load())));
    return sparkplug::Encode(payload);
}

std::optional<std::string> SparkplugNode::Start() {
    config_.statusMessages = false;
    config_.willTopic = NodeTopic("NDEATH");
    // Every connection has its own bdSeq (0..255), in its will and in the NBIRTH sent on it.
    config_.nextWill = [this] {
        // The counter wraps into 0..255, so the 257th connection gets 256 % 256 = 0.
        willBdSeq_ = nextBdSeq_++ % 256;
        return DeathPayload();
    };
    // The + matches any single device level under DCMD.
    std::vector<std::string> subscriptions{NodeTopic("NCMD"), NodeTopic("DCMD") + "/+"};
    if (!options_.primaryHost.empty())
        subscriptions.push_back("spBv1.0/STATE/" + options_.primaryHost);
    // Every message goes to OnMessage; the retained flag and the response data are not used.
    link_ = std::make_unique<MqttLink>(
        config_, [this](const std::string& topic, std::string_view payload, bool,
                        const ResponseTo&) { OnMessage(topic, payload); });
    return link_->Start(std::move(subscriptions));
}

// On the network thread: the primary host's state is noted, commands are filed.
void SparkplugNode::OnMessage(const std::string& topic, std::string_view payload) {
    std::lock_guard lock(inboxMutex_);
    if (!options_.primaryHost.empty() && topic == "spBv1.0/STATE/" + options_.primaryHost) {
        // Parsing without exceptions: a malformed payload is not an object and is ignored.
        const Json state = Json::parse(payload, nullptr, false);
        if (!state.is_object() || !state.contains("online") || !state["online"].is_boolean())
            return;
        // A missing or signed timestamp counts as 0, which is never judged old. A nonzero one
        // older than the last known is dropped: after 1000, a 900 is ignored.
        const uint64_t timestamp =
            state.contains("timestamp") && state["timestamp"].is_number_unsigned()
                ? state["timestamp"].get<uint64_t>()
                : 0;
        if (timestamp != 0 && timestamp < hostTimestamp_) return;  // older than what we know
        hostTimestamp_ = timestamp;
        if (state["online"].get<bool>()) {
            // Online is tied to the connection it was heard on, so after a reconnect the host must
            // say online again.
            hostOnlineOn_ = link_->Connection();
            hostOffline_ = false;
        } else {
            hostOffline_ = true;
        }
        return;
    }
    // At most 1000 commands wait; later ones are dropped until Service drains the inbox.
    if (inbox_.size() < 1000) inbox_.push_back({topic, std::string(payload)});
}

void SparkplugNode::Service() {
    // While disconnected, filed commands stay in the inbox.
    if (link_->State() != LinkState::kConnected) return;
    const uint64_t connection = link_->Connection();
    std::vector<Command> commands;
    // Without a primary host, the host is always ready and never gone.
    bool hostReady = true, hostGone = false;
    {
        std::lock_guard lock(inboxMutex_);
        commands.swap(inbox_);
        if (!options_.primaryHost.empty()) {
            hostReady = hostOnlineOn_ == connection && !hostOffline_;
            hostGone = hostOffline_;
        }
    }
    // The host said offline while this connection's session is alive.
    if (born_ == connection && hostGone) {
        // The primary host went away: this session ends with its death, and the next one is
        // born when the host is back.
        link_->PublishOn(connection, NodeTopic("NDEATH"), DeathPayload());
        born_ = 0;
        std::fprintf(stderr, "zeloe: Sparkplug: the primary host %s is offline; waiting for it\n",
                     options_.primaryHost.c_str());
        // The reconnect's next will gets a new bdSeq, and the births wait for the host's online on
        // it.
        link_->Reconnect();
        return;
    }
    // Births happen once per connection: afterwards born_ equals the connection.
    if (born_ != connection && hostReady && ready_) Births();
    if (born_ != connection) return;  // commands of an earlier session are not carried out
    for (const auto& command : commands) RunCommand(command);
}

// seq runs 0..255 and wraps; Births resets it to 0. Publishing goes on born_, the connection the
// births went out on. Callers ignore the result.
bool SparkplugNode::Send(const std::string& topic, sparkplug::Payload payload) {
    payload.timestamp = NowMs();
    payload.seq = seq_;
    seq_ = (seq_ + 1) % 256;
    return link_->PublishOn(born_, topic, sparkplug::Encode(payload));
}

void SparkplugNode::Births() {
    // born_ is set first because Send publishes on it; the NBIRTH carries seq 0.
    born_ = link_->Connection();
    seq_ = 0;
    sparkplug::Payload birth;
    birth.metrics.push_back(
        Number("bdSeq", sparkplug::kInt64, static_cast<int64_t>(willBdSeq_.load())));
    // Rebirth and an empty Bridge/Message are declared so that later NCMD and NDATA use known
    // metrics.
    birth.metrics.push_back(Number(kRebirth, sparkplug::kBoolean, false));
    for (auto& metric : HealthMetrics(source_.health())) birth.metrics.push_back(metric);
    birth.metrics.push_back(Number(kBridgeMessage, sparkplug::kString, std::string()));
    Send(NodeTopic("NBIRTH"), birth);
    // Each station is either born now or marked dead; a dead one is born later through Station.
    deviceAlive_.clear();
    for (const auto& [station, gates] : stations_) {
        if (source_.stationAlive(station))
            DeviceBirth(station);
        else
            deviceAlive_[station] = false;
    }
}

Metric SparkplugNode::GateMetric(size_t gate, bool birth) const {
    const SparkplugGate& g = gates_[gate];
    Metric metric;
    if (birth) {
        metric.name = g.name;
        if (!g.unit.empty()) metric.properties.emplace_back("engUnit", g.unit);
        metric.properties.emplace_back("address", g.address);
    }
    // The alias is the gate index plus one, so gate 0 has alias 1 and alias 0 is never used. Only
    // births carry names and properties; DDATA and DCMD go by alias.
    metric.alias = gate + 1;
    metric.datatype = DataTypeOf(g.hostType);
    const uint64_t time = source_.readTimeMs(gate);
    // A gate not read yet is stamped with the time now.
    metric.timestamp = time != 0 ? time : NowMs();
    SetValue(metric, source_.current(gate).value);
    return metric;
}

void SparkplugNode::DeviceBirth(int station) {
    sparkplug::Payload birth;
    for (const size_t gate : stations_[station]) birth.metrics.push_back(GateMetric(gate, true));
    Send(DeviceTopic("DBIRTH", station), birth);
    deviceAlive_[station] = true;
}

void SparkplugNode::Data(size_t gate, const GateState& state, uint64_t timeMs) {
    if (born_ == 0 || born_ != link_->Connection()) return;
    const int station = gates_[gate].station;
    // A station not yet in deviceAlive_ is entered as dead here, so nothing is sent for it.
    if (!deviceAlive_[station]) return;
    Metric metric;
    metric.alias = gate + 1;
    metric.datatype = DataTypeOf(gates_[gate].hostType);
    metric.timestamp = timeMs != 0 ? timeMs : NowMs();
    SetValue(metric, state.value);
    sparkplug::Payload data;
    data.metrics.push_back(std::move(metric));
    Send(DeviceTopic("DDATA", station), data);
}

void SparkplugNode::Station(int station, bool alive) {
    // A station with no gates has no device and is ignored.
    if (born_ == 0 || born_ != link_->Connection() || !stations_.count(station)) return;
    const bool wasAlive = deviceAlive_[station];
    if (alive && !wasAlive) DeviceBirth(station);
    if (!alive && wasAlive) {
        // A DDEATH carries no metrics; Send still stamps its time and seq.
        Send(DeviceTopic("DDEATH", station), {});
        deviceAlive_[station] = false;
    }
}

void SparkplugNode::Health() {
    if (born_ == 0 || born_ != link_->Connection()) return;
    sparkplug::Payload data;
    data.metrics = HealthMetrics(source_.health());
    Send(NodeTopic("NDATA"), data);
}

void SparkplugNode::Message(const std::string& text) {
    if (born_ == 0 || born_ != link_->Connection()) return;
    sparkplug::Payload data;
    data.metrics.push_back(Number(kBridgeMessage, sparkplug::kString, text));
    Send(NodeTopic("NDATA"), data);
}

void SparkplugNode::WriteDone(size_t gate, int32_t result, const std::optional<Json>&,
                              const std::string& error) {
    // A write carried out shows in the metric's next DDATA, which the bridge sends after its
    // next read; a failure is said.
    if (result != 0) Message("write of " + gates_[gate].name + ": " + error);
}

void SparkplugNode::RunCommand(const Command& command) {
    const auto payload = sparkplug::Decode(command.payload);
    // Every refusal of a command is reported as a Bridge/Message NDATA.
    if (!payload) return Message("a command that is no Sparkplug B payload: " + command.topic);
    // A command with too many metrics is refused whole, not in part.
    if (payload->metrics.size() > kMaxCommandMetrics)
        return Message("a command of " + std::to_string(payload->metrics.size()) +
                       " metrics: at most " + std::to_string(kMaxCommandMetrics) +
                       " are taken; nothing was done");
    if (command.topic == NodeTopic("NCMD")) {
        for (const auto& metric : payload->metrics) {
            const auto* flag = std::get_if<bool>(&metric.value);
            // A true Rebirth rebirths everything and ends the command. A Rebirth that is false or
            // not a boolean is passed over silently; other names are reported and the loop goes
            // on.
            if (metric.name == kRebirth && flag != nullptr && *flag) return Births();
            if (metric.name != kRebirth)
                Message("NCMD: no node metric \"" + metric.name + "\" takes a command");
        }
        return;
    }
    const std::string head = NodeTopic("DCMD") + "/";
    // Topics outside this node's DCMD are ignored.
    if (command.topic.rfind(head, 0) != 0) return;
    const std::string device = command.topic.substr(head.size());
    for (const auto& metric : payload->metrics) {
        std::optional<size_t> gate;
        // A name is looked up first, and an alias only when the name is empty. The alias must be
        // 1..gates, so alias 3 means gate 2.
        if (!metric.name.empty()) {
            const auto it = byName_.find(metric.name);
            if (it != byName_.end()) gate = it->second;
        } else if (metric.alias && *metric.alias >= 1 && *metric.alias <= gates_.size()) {
            gate = static_cast<size_t>(*metric.alias - 1);
        }
        const std::string shown =
            metric.name.empty() ? "alias " + std::to_string(metric.alias.value_or(0)) : metric.name;
        // A metric of another station's device counts as unknown for this device.
        if (!gate || DeviceName(gates_[*gate].station) != device) {
            Message("DCMD for " + device + ": no metric " + shown);
            continue;
        }
        const auto text = RequestText(metric);
        if (!text) {
            Message("write of " + gates_[*gate].name + ": the DCMD metric has no value");
            continue;
        }
        // Only a refusal at once is reported here; an accepted write is answered later through
        // WriteDone.
        if (auto refusal = source_.write(*gate, *text))
            Message("write of " + gates_[*gate].name + ": " + *refusal);
    }
}

void SparkplugNode::Stop(int waitMs) {
    // Before Start there is no link and nothing to stop.
    if (!link_) return;
    // The session's death, as the will would say it, before a clean disconnect.
    link_->GoOffline(waitMs, NodeTopic("NDEATH"), DeathPayload());
    link_->Disconnect();
}

}  // namespace zeloe::cli::bridge
