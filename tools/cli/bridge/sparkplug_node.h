// The bridge as a Sparkplug B edge node (topic namespace spBv1.0), on a connection of its own:
// NBIRTH/NDEATH with bdSeq (the NDEATH is the connection's last will), one device per station
// with DBIRTH/DDEATH, DDATA for values, NCMD rebirth, DCMD writes, and with a primary host its
// STATE. The node runs on the bridge's driver thread; the network thread only files commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mqtt_link.h"
#include "payload.h"
#include "sparkplug_payload.h"

namespace zeloe::cli::bridge {

struct SparkplugGate {
    std::string name;     // the metric's name
    std::string address;  // a property of the metric
    std::string unit;     // a property when given
    int32_t hostType = 0;
    int station = 0;
};

struct SparkplugOptions {
    std::string group, edgeNode;
    std::string primaryHost;           // empty: births at once
    std::map<int, std::string> names;  // station -> device name given in the gate list
};

// What the node asks of the bridge.
struct SparkplugSource {
    std::function<GateState(size_t gate)> current;    // a gate's state now
    std::function<uint64_t(size_t gate)> readTimeMs;  // when its state was read
    std::function<bool(int station)> stationAlive;    // neither demoted nor disconnected
    std::function<Health()> health;                   // the bridge's health now
    // A write asked by DCMD, as the text of a /set payload; the bridge checks it as it checks
    // /set and answers with WriteDone. Returns a refusal text when refused at once.
    std::function<std::optional<std::string>(size_t gate, const std::string& payload)> write;
};

class SparkplugNode {
  public:
    SparkplugNode(SparkplugOptions options, MqttConfig config, std::vector<SparkplugGate> gates,
                  SparkplugSource source);
    ~SparkplugNode();

    std::optional<std::string> Start();
    MqttLink& Link() { return *link_; }

    // Every gate has been read once: births may declare their values.
    void Ready() { ready_ = true; }
    // Between two reads: births for a new session, commands that came in.
    void Service();
    // A gate's state to publish (changed, or due again): DDATA of its metric.
    void Data(size_t gate, const GateState& state, uint64_t timeMs);
    // A station's device is born or dies with it.
    void Station(int station, bool alive);
    // The bridge's health as NDATA.
    void Health();
    // The outcome of a DCMD write: a failure as NDATA message (the value now held is the
    // metric's next DDATA, which the bridge publishes after its next read).
    void WriteDone(size_t gate, int32_t result, const std::optional<Json>& value,
                   const std::string& error);
    // A message for whoever watches the node (NDATA "Bridge/Message").
    void Message(const std::string& text);
    // NDEATH, then a clean disconnect.
    void Stop(int waitMs);

    std::string NodeTopic(const char* type) const;
    std::string DeviceTopic(const char* type, int station) const;
    std::string DeviceName(int station) const;

  private:
    struct Command {
        std::string topic;
        std::string payload;
    };

    void OnMessage(const std::string& topic, std::string_view payload);
    void Births();
    void DeviceBirth(int station);
    bool Send(const std::string& topic, sparkplug::Payload payload);
    sparkplug::Metric GateMetric(size_t gate, bool birth) const;
    std::string DeathPayload() const;
    void RunCommand(const Command& command);

    SparkplugOptions options_;
    MqttConfig config_;
    std::vector<SparkplugGate> gates_;
    SparkplugSource source_;
    std::unique_ptr<MqttLink> link_;
    std::map<int, std::vector<size_t>> stations_;  // station -> its gates
    std::map<std::string, size_t> byName_;

    std::atomic<uint64_t> nextBdSeq_{0};
    std::atomic<uint64_t> willBdSeq_{
        0};  // the bdSeq of the will of the coming or current connection
    bool ready_ = false;
    uint64_t born_ = 0;  // the connection the births went out on; 0: none
    uint64_t seq_ = 0;
    std::map<int, bool> deviceAlive_;  // as last published

    std::mutex inboxMutex_;
    std::vector<Command> inbox_;
    uint64_t hostOnlineOn_ = 0;  // the connection on which the primary host last said online
    bool hostOffline_ = false;   // it said offline since
    uint64_t hostTimestamp_ = 0;
};

}  // namespace zeloe::cli::bridge
