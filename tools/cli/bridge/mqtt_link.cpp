#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "payload.h"
#include "time_text.h"

namespace zeloe::cli::bridge {
namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

// The pause between connect attempts grows from 1 s to 30 s.
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLastRetrySeconds = 30;

// The broker refused the login (3.1.1 return codes and MQTT 5 reason codes): the bridge ends.
bool IsLoginRefusal(int rc) {
    return rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED ||
           rc == CONNACK_REFUSED_IDENTIFIER_REJECTED || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD ||
           rc == MQTT_RC_NOT_AUTHORIZED || rc == MQTT_RC_CLIENTID_NOT_VALID ||
           rc == MQTT_RC_BANNED || rc == MQTT_RC_BAD_AUTHENTICATION_METHOD;
}

bool IsVersionRefusal(int rc) {
    return rc == CONNACK_REFUSED_PROTOCOL_VERSION || rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
}

// Why a connect attempt failed: the system's word for a failed connect (refused, no route).
std::string ConnectError(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

std::string ReasonText(bool v5, int rc) {
    return v5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
}

}  // namespace

MqttLink::MqttLink(MqttConfig config, OnMessage onMessage)
    : config_(std::move(config)), onMessage_(std::move(onMessage)) {
    mosquitto_lib_init();
}

MqttLink::~MqttLink() {
    if (client_ != nullptr) {
        Disconnect();
        mosquitto_destroy(client_);
    }
    mosquitto_lib_cleanup();
}

std::optional<std::string> MqttLink::Start(std::vector<std::string> subscriptions) {
    subscriptions_ = std::move(subscriptions);
    // A clean start: the broker holds no session, so every connect publishes all values again.
    client_ = mosquitto_new(config_.clientId.c_str(), true, this);
    if (client_ == nullptr) return std::string("the MQTT library could not make a client");
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_connect_v5_callback_set(client_, &MqttLink::OnConnect);
    mosquitto_disconnect_v5_callback_set(client_, &MqttLink::OnDisconnect);
    mosquitto_publish_v5_callback_set(client_, &MqttLink::OnPublish);
    mosquitto_message_v5_callback_set(client_, &MqttLink::OnMessageArrived);
    mosquitto_log_callback_set(client_, &MqttLink::OnLog);
    // Other threads publish; the network thread alone writes to the socket.
    mosquitto_threaded_set(client_, true);

    const std::string status = config_.prefix + "/status";
    int rc = MOSQ_ERR_SUCCESS;
    if (config_.statusMessages) {
        rc = mosquitto_will_set(client_, status.c_str(), sizeof kOffline - 1, kOffline, config_.qos,
                                true);
    } else if (config_.nextWill) {
        const std::string will = config_.nextWill();
        rc = mosquitto_will_set(client_, config_.willTopic.c_str(), static_cast<int>(will.size()),
                                will.data(), config_.qos, false);
    }
    if (rc != MOSQ_ERR_SUCCESS) return "last will: " + std::string(mosquitto_strerror(rc));
    if (!config_.username.empty()) {
        rc = mosquitto_username_pw_set(client_, config_.username.c_str(),
                                       config_.password ? config_.password->c_str() : nullptr);
        if (rc != MOSQ_ERR_SUCCESS) return "login: " + std::string(mosquitto_strerror(rc));
    }
    if (!config_.caFile.empty()) {
        rc =
            mosquitto_tls_set(client_, config_.caFile.c_str(), nullptr,
                              config_.certFile.empty() ? nullptr : config_.certFile.c_str(),
                              config_.keyFile.empty() ? nullptr : config_.keyFile.c_str(), nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return "TLS files (" + config_.caFile +
                   (config_.certFile.empty() ? ""
                                             : ", " + config_.certFile + ", " + config_.keyFile) +
                   "): " + mosquitto_strerror(rc);
    }
    // A broker that is not there yet is no error: the network thread keeps trying.
    rc = mosquitto_connect_async(client_, config_.host.c_str(), config_.port,
                                 config_.keepAliveSeconds);
    if (rc == MOSQ_ERR_INVAL)
        return "broker address " + config_.host + ": " + mosquitto_strerror(rc);
    network_ = std::thread(&MqttLink::RunNetwork, this);
    loopStarted_ = true;
    return std::nullopt;
}

// The network thread: libmosquitto's loop, and a new attempt after every failure with a pause
// that grows from 1 s to 30 s. libmosquitto's own loop gives up for good on errors it takes as
// fatal (a protocol error, a TLS connection the broker ended with a reset): a bridge that runs
// for months must not, so it keeps its own.
void MqttLink::RunNetwork() {
    unsigned pause = kFirstRetrySeconds;
    const auto stopAsked = [this] { return stopping_.load(); };
    while (!stopping_) {
        const int rc = mosquitto_loop(client_, 1000, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            if (State() == LinkState::kConnected) pause = kFirstRetrySeconds;
            continue;
        }
        std::unique_lock lock(mutex_);
        if (stopping_) break;
        if (state_ == LinkState::kConnected) {
            // Lost without a word from the library (its callback reports the usual losses).
            state_ = LinkState::kAway;
            std::fprintf(stderr, "zeloe: %slost the broker (%s); polling goes on, %s\n", Label(),
                         mosquitto_strerror(rc), AwayText().c_str());
        } else if (state_ != LinkState::kLoginRefused && rc != MOSQ_ERR_NO_CONN) {
            SayOnceLocked(EndedText(rc));
        }
        changed_.wait_for(lock, std::chrono::seconds(pause), stopAsked);
        if (stopping_) break;
        pause = std::min(pause * 2, kLastRetrySeconds);
        if (state_ == LinkState::kLoginRefused) continue;  // the bridge ends; nothing to retry
        lock.unlock();
        if (!config_.statusMessages && config_.nextWill) {
            // A new session has a will of its own (Sparkplug: the next bdSeq).
            const std::string will = config_.nextWill();
            mosquitto_will_set(client_, config_.willTopic.c_str(), static_cast<int>(will.size()),
                               will.data(), config_.qos, false);
        }
        const int again = mosquitto_reconnect(client_);
        if (again != MOSQ_ERR_SUCCESS) {
            lock.lock();
            SayOnceLocked("MQTT: cannot reach the broker: " + ConnectError(again));
        }
    }
}

const char* MqttLink::Label() const {
    return config_.statusMessages ? "" : "Sparkplug B: ";
}

std::string MqttLink::AwayText() const {
    // The JSON link keeps what it would have sent; a Sparkplug session is born anew instead.
    if (!config_.statusMessages) return "the node is born with the current values once it is there";
    return "updates are kept (up to " + std::to_string(config_.buffer) + ")";
}

std::string MqttLink::EndedText(int rc) const {
    const bool resetWithoutAlert = rc == MOSQ_ERR_ERRNO && errno == EPROTO;
    std::string text = "MQTT: the connection to the broker ended before it was made: " +
                       std::string(mosquitto_strerror(rc));
    // TLS 1.3 finishes the client's handshake before the broker checks the client's
    // certificate; a broker that refuses it may close with a reset that carries no alert.
    if (!config_.certFile.empty() && resetWithoutAlert)
        text +=
            " (over TLS this is how a broker that does not trust the client certificate "
            "--cert ends it; its log says why)";
    return text;
}

void MqttLink::AwaitFirstOutcome(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return state_ != LinkState::kConnecting || !said_.empty(); });
    if (state_ == LinkState::kConnecting) {
        state_ = LinkState::kAway;
        std::fprintf(stderr,
                     "zeloe: %sthe broker %s:%d does not answer yet; polling goes on, %s%s\n",
                     Label(), config_.host.c_str(), config_.port, AwayText().c_str(),
                     config_.statusMessages ? " and sent when it is there" : "");
    }
}

bool MqttLink::SendLocked(const Publication& p) {
    mosquitto_property* properties = nullptr;
    if (v5_ && p.expirySeconds > 0)
        mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL,
                                     p.expirySeconds);
    int mid = 0;
    const int qos = p.qos >= 0 ? p.qos : config_.qos;
    const int rc =
        mosquitto_publish_v5(client_, &mid, p.topic.c_str(), static_cast<int>(p.payload.size()),
                             p.payload.data(), qos, p.retain, properties);
    mosquitto_property_free_all(&properties);
    if (rc == MOSQ_ERR_SUCCESS) {
        if (qos > 0) unacknowledged_.insert(mid);
        return true;
    }
    if (rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST) return false;
    // Not for want of a broker (a payload the broker's limits refuse): said, and dropped.
    std::fprintf(stderr, "zeloe: not published on %s: %s\n", p.topic.c_str(),
                 mosquitto_strerror(rc));
    return true;
}

void MqttLink::KeepLocked(Publication publication) {
    waiting_.push_back(std::move(publication));
    while (waiting_.size() > config_.buffer) {
        waiting_.pop_front();
        ++droppedSinceConnect_;
        ++droppedInAll_;
    }
}

void MqttLink::SayOnceLocked(const std::string& text) {
    if (!said_.insert(text).second) return;
    std::fprintf(stderr, "zeloe: %s%s\n", Label(), text.c_str());
    changed_.notify_all();
}

void MqttLink::Publish(const std::string& topic, const std::string& payload, bool retain,
                       uint32_t expirySeconds) {
    std::lock_guard lock(mutex_);
    Publication publication{topic, payload, retain, expirySeconds};
    if (state_ == LinkState::kConnected && waiting_.empty() && SendLocked(publication)) return;
    KeepLocked(std::move(publication));
}

void MqttLink::Respond(const ResponseTo& to, const std::string& payload) {
    std::lock_guard lock(mutex_);
    if (state_ != LinkState::kConnected || !v5_ || to.topic.empty()) return;
    mosquitto_property* properties = nullptr;
    if (!to.correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA,
                                      to.correlation.data(),
                                      static_cast<uint16_t>(to.correlation.size()));
    int mid = 0;
    if (mosquitto_publish_v5(client_, &mid, to.topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), config_.qos, false, properties) == MOSQ_ERR_SUCCESS &&
        config_.qos > 0)
        unacknowledged_.insert(mid);
    mosquitto_property_free_all(&properties);
}

LinkState MqttLink::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string MqttLink::RefusalText() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

bool MqttLink::TakeFreshSession() {
    std::lock_guard lock(mutex_);
    return std::exchange(freshSession_, false);
}

size_t MqttLink::Waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

size_t MqttLink::DroppedInAll() const {
    std::lock_guard lock(mutex_);
    return droppedInAll_;
}

bool MqttLink::PublishOn(uint64_t connection, const std::string& topic,
                         const std::string& payload) {
    std::lock_guard lock(mutex_);
    if (state_ != LinkState::kConnected || connection != connections_) return false;
    return SendLocked({topic, payload, false, 0, 0});
}

uint64_t MqttLink::Connection() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

void MqttLink::Reconnect() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != LinkState::kConnected) return;
        state_ = LinkState::kAway;  // the network thread makes the next connection
    }
    mosquitto_disconnect_v5(client_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
}

bool MqttLink::GoOffline(int ms) {
    return GoOffline(ms, config_.prefix + "/status", kOffline);
}

bool MqttLink::GoOffline(int ms, const std::string& topic, const std::string& payload) {
    if (client_ == nullptr || !loopStarted_) return true;
    std::unique_lock lock(mutex_);
    if (state_ != LinkState::kConnected) return true;
    SendLocked({topic, payload, config_.statusMessages, 0});
    // The broker's acknowledgements of everything sent: a close before them would be an
    // unclean one, for which the broker gives the last will.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] {
        return unacknowledged_.empty() || state_ != LinkState::kConnected;
    });
}

void MqttLink::Disconnect() {
    if (client_ == nullptr || !loopStarted_) return;
    bool connected = false;
    {
        std::lock_guard lock(mutex_);
        connected = state_ == LinkState::kConnected;
        state_ = LinkState::kAway;  // nothing more is sent
    }
    // DISCONNECT is queued; the network thread writes it (a clean close: the broker keeps the
    // last will to itself) and ends when the library has closed the connection, or after 2 s.
    mosquitto_disconnect_v5(client_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
    if (connected) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(2), [this] { return closed_; });
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    network_.join();
    loopStarted_ = false;
}

void MqttLink::OnConnect(mosquitto* client, void* self, int rc, int flags, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    if (rc != 0) {
        if (IsVersionRefusal(rc) && link->v5_) {
            // The next attempt speaks 3.1.1; said once.
            link->v5_ = false;
            mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            std::fprintf(stderr,
                         "zeloe: the broker does not speak MQTT 5: using 3.1.1 (retained write "
                         "requests cannot be told from live ones; no response topics)\n");
        } else if (IsLoginRefusal(rc)) {
            link->state_ = LinkState::kLoginRefused;
            link->refusal_ = ReasonText(link->v5_, rc);
            mosquitto_disconnect(client);
        } else {
            link->SayOnceLocked("the broker refused the connection: " + ReasonText(link->v5_, rc) +
                                "; trying again");
        }
        link->changed_.notify_all();
        return;
    }
    if (link->state_ == LinkState::kLoginRefused) return;
    link->said_.clear();
    link->closed_ = false;
    std::fprintf(stderr, "zeloe: %sconnected to the broker %s:%d (MQTT %s)\n", link->Label(),
                 link->config_.host.c_str(), link->config_.port, link->v5_ ? "5" : "3.1.1");
    for (const auto& subscription : link->subscriptions_) {
        if (link->v5_) {
            // Write requests come with their retain flag as published, to be refused when set.
            mosquitto_subscribe_v5(client, nullptr, subscription.c_str(), link->config_.qos,
                                   MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        } else {
            mosquitto_subscribe(client, nullptr, subscription.c_str(), link->config_.qos);
        }
    }
    link->unacknowledged_.clear();  // what was in flight before is the broker's to forget
    ++link->connections_;
    if (!link->config_.statusMessages) {
        // A Sparkplug session begins with its births, which the bridge sends on seeing the new
        // connection; nothing of an earlier session is sent in it.
        link->waiting_.clear();
        link->freshSession_ = true;
        link->state_ = LinkState::kConnected;
        link->changed_.notify_all();
        return;
    }
    // "online" first, then what waited, in the order it was read.
    link->SendLocked({link->config_.prefix + "/status", kOnline, true, 0});
    if (link->droppedSinceConnect_ > 0) {
        const std::string what = std::to_string(link->droppedSinceConnect_) +
                                 " updates dropped while the broker was away (--buffer " +
                                 std::to_string(link->config_.buffer) + ")";
        std::fprintf(stderr, "zeloe: %s\n", what.c_str());
        link->SendLocked({link->config_.prefix + "/messages",
                          MessagePayload(8, "zeloe bridge: " + what, Timestamp()), false, 0});
        link->droppedSinceConnect_ = 0;
    }
    while (!link->waiting_.empty()) {
        if (!link->SendLocked(link->waiting_.front())) break;
        link->waiting_.pop_front();
    }
    // A clean start: the broker has no session of the bridge (and may have lost its retained
    // messages), so every value goes out again.
    if ((flags & 1) == 0) link->freshSession_ = true;
    link->state_ = LinkState::kConnected;
    link->changed_.notify_all();
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    link->closed_ = true;
    if (link->state_ == LinkState::kConnected && rc != 0) {
        std::fprintf(stderr, "zeloe: %slost the broker (%s); polling goes on, %s\n", link->Label(),
                     mosquitto_strerror(rc), link->AwayText().c_str());
        link->state_ = LinkState::kAway;
    } else if (link->state_ != LinkState::kConnected && rc != 0 &&
               link->state_ != LinkState::kLoginRefused) {
        // A connection that ends before it was made (a TLS handshake the broker ended): why.
        link->SayOnceLocked(link->EndedText(rc));
    }
    link->changed_.notify_all();
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid, int, const mqtt5__property*) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    link->unacknowledged_.erase(mid);
    link->changed_.notify_all();
}

void MqttLink::OnMessageArrived(mosquitto*, void* self, const mosquitto_message* message,
                                const mqtt5__property* properties) {
    auto* link = static_cast<MqttLink*>(self);
    if (message == nullptr || message->topic == nullptr || message->payloadlen < 0) return;
    ResponseTo response;
    char* topic = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic, false) !=
            nullptr &&
        topic != nullptr) {
        response.topic = topic;
        free(topic);
    }
    void* correlation = nullptr;
    uint16_t length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation,
                                       &length, false) != nullptr &&
        correlation != nullptr) {
        response.correlation.assign(static_cast<const char*>(correlation), length);
        free(correlation);
    }
    link->onMessage_(message->topic,
                     std::string_view(static_cast<const char*>(message->payload),
                                      static_cast<size_t>(message->payloadlen)),
                     message->retain, response);
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    // Each new error once (a TLS problem repeats at every attempt).
    link->SayOnceLocked("MQTT: " + std::string(text));
}

}  // namespace zeloe::cli::bridge
