// The bridge's connection to an MQTT broker (libmosquitto, driven by a network thread of its own).
// MQTT 5 where the broker speaks it, else 3.1.1 (said once). What the bridge publishes goes out at
// once while the broker is there and waits in a bounded buffer, in order, while it is away; on
// every connect the status "online" goes first, then what waited. The link never calls the driver:
// write requests are handed to a callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

namespace zeloe::cli::bridge {

struct MqttConfig {
    std::string host;
    int port = 1883;
    std::string prefix;  // <prefix>/status, <prefix>/messages
    std::string clientId;
    std::string username;
    std::optional<std::string> password;
    std::string caFile, certFile, keyFile;  // TLS when caFile is given
    int qos = 1;
    int keepAliveSeconds = 30;
    size_t buffer = 100000;  // publications kept while the broker is away
    // The JSON link says "online" on <prefix>/status, with "offline" as its last will. A
    // Sparkplug link has a will of its own (NDEATH), made anew before every connect, and
    // publishes only on the connection it was told of (PublishOn).
    bool statusMessages = true;
    std::string willTopic;
    std::function<std::string()> nextWill;  // the will's payload for the next connect
};

enum class LinkState { kConnecting, kConnected, kAway, kLoginRefused };

// Where a caller of MQTT 5 wants the answer to its request: its response topic and its
// correlation data (empty under 3.1.1).
struct ResponseTo {
    std::string topic;
    std::string correlation;
};

class MqttLink {
  public:
    // Called on the network thread for every message on a subscribed topic. `retained` is the
    // flag as published (MQTT 5); under 3.1.1 a live message never shows it.
    using OnMessage = std::function<void(const std::string& topic, std::string_view payload,
                                         bool retained, const ResponseTo& response)>;

    MqttLink(MqttConfig config, OnMessage onMessage);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Sets up the client and starts connecting (in the background: an absent broker is no
    // error). An error text when the library refuses the set-up.
    std::optional<std::string> Start(std::vector<std::string> subscriptions);

    // Waits up to `ms` for the first connect to succeed or be refused.
    void AwaitFirstOutcome(int ms);

    // Sends now, or keeps it in order while the broker is away. `expirySeconds` (MQTT 5): how
    // long a broker keeps it for a subscriber that is away; 0 for as long as it likes.
    void Publish(const std::string& topic, const std::string& payload, bool retain,
                 uint32_t expirySeconds = 0);
    // Sends now if the link is still on connection number `connection`, else drops it (a
    // Sparkplug message belongs to the session its births opened), with QoS 0 as Sparkplug
    // sends births and data. False when dropped.
    bool PublishOn(uint64_t connection, const std::string& topic, const std::string& payload);
    // How many connects have succeeded so far (0: none yet); the current one while connected.
    uint64_t Connection() const;
    // Ends the connection cleanly and makes a new one (with the next will) after the usual pause.
    void Reconnect();
    // The answer to a request on its response topic, with its correlation data; only while
    // connected (a late answer has nobody to go to).
    void Respond(const ResponseTo& to, const std::string& payload);

    LinkState State() const;
    // Why the broker refused the login (for the exit message).
    std::string RefusalText() const;
    // True once after every connect to a broker that holds no session of the bridge: every
    // retained value is to be published again.
    bool TakeFreshSession();
    // Publications waiting for the broker, and those dropped for want of room since the start.
    size_t Waiting() const;
    size_t DroppedInAll() const;

    // Publishes "offline" (retained), then waits up to `ms` until the broker has acknowledged
    // every message sent so far. False when it had not by then.
    bool GoOffline(int ms);
    // The same with a last message of the caller's (a Sparkplug NDEATH).
    bool GoOffline(int ms, const std::string& topic, const std::string& payload);
    // Disconnects cleanly (the broker keeps the last will to itself) and ends the network
    // thread.
    void Disconnect();

  private:
    struct Publication {
        std::string topic, payload;
        bool retain;
        uint32_t expirySeconds;
        int qos = -1;  // -1: the link's
    };

    static void OnConnect(mosquitto*, void* self, int rc, int flags,
                          const mqtt5__property* properties);
    static void OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property* properties);
    static void OnPublish(mosquitto*, void* self, int mid, int reason,
                          const mqtt5__property* properties);
    static void OnMessageArrived(mosquitto*, void* self, const mosquitto_message* message,
                                 const mqtt5__property* properties);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    void RunNetwork();
    // Why a connection ended before it was made, with a hint where the cause is known.
    std::string EndedText(int rc) const;
    // What the link's own lines begin with ("Sparkplug B: " for that link), and what happens
    // to updates while the broker is away.
    const char* Label() const;
    std::string AwayText() const;

    // With mutex_ held: false when the library would not take it (the broker went away).
    bool SendLocked(const Publication& publication);
    void KeepLocked(Publication publication);
    void SayOnceLocked(const std::string& text);

    MqttConfig config_;
    OnMessage onMessage_;
    std::vector<std::string> subscriptions_;
    uint64_t connections_ = 0;
    mosquitto* client_ = nullptr;
    bool loopStarted_ = false;
    std::thread network_;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LinkState state_ = LinkState::kConnecting;
    bool v5_ = true;  // until the broker says it speaks only 3.1.1
    bool freshSession_ = false;
    bool closed_ = false;  // the library closed the connection (set by its callback)
    std::deque<Publication> waiting_;
    size_t droppedSinceConnect_ = 0;
    size_t droppedInAll_ = 0;
    std::set<int> unacknowledged_;  // message ids sent but not yet acknowledged
    std::string refusal_;
    std::set<std::string> said_;  // each problem is said once until a connect succeeds
};

}  // namespace zeloe::cli::bridge
