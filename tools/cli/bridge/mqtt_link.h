// The bridge's connection to an MQTT broker (libmosquitto, with its own network thread). What
// the bridge publishes goes out at once while the broker is there and waits in a bounded buffer,
// in order, while it is away; on every connect the status "online" goes first, then what
// waited. The link never calls the driver: write requests are handed to a callback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct mosquitto;
struct mosquitto_message;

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
};

enum class LinkState { kConnecting, kConnected, kAway, kLoginRefused };

class MqttLink {
  public:
    // Called on the network thread for every message on a subscribed topic.
    using OnMessage =
        std::function<void(const std::string& topic, std::string_view payload, bool retained)>;

    MqttLink(MqttConfig config, OnMessage onMessage);
    ~MqttLink();
    MqttLink(const MqttLink&) = delete;
    MqttLink& operator=(const MqttLink&) = delete;

    // Sets up the client and starts connecting (in the background: an absent broker is no
    // error). An error text when the library refuses the set-up, e.g. an unreadable TLS file.
    std::optional<std::string> Start(const std::string& subscription);

    // Waits up to `ms` for the first connect to succeed or be refused.
    void AwaitFirstOutcome(int ms);

    // Sends now, or keeps it in order while the broker is away.
    void Publish(const std::string& topic, const std::string& payload, bool retain);

    LinkState State() const;
    // Why the broker refused the login (for the exit message).
    std::string RefusalText() const;

    // Publishes "offline" (retained) and waits up to two seconds for it to leave; what is
    // published after it still goes out.
    void Offline();
    // Disconnects cleanly (the broker keeps the last will to itself) and ends the network
    // thread.
    void Disconnect();

  private:
    struct Publication {
        std::string topic, payload;
        bool retain;
    };

    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnMessageArrived(mosquitto*, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto*, void* self, int level, const char* text);

    // With mutex_ held: false when the library would not take it (the broker went away).
    bool SendLocked(const Publication& publication, int* mid = nullptr);
    void KeepLocked(Publication publication);

    MqttConfig config_;
    OnMessage onMessage_;
    std::string subscription_;
    mosquitto* client_ = nullptr;
    bool loopStarted_ = false;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    LinkState state_ = LinkState::kConnecting;
    std::deque<Publication> waiting_;
    size_t dropped_ = 0;
    std::string refusal_;
    std::string lastError_;
    int offlineMid_ = -1;
    bool offlineSent_ = false;
};

}  // namespace zeloe::cli::bridge
