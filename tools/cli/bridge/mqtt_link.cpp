#include "mqtt_link.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <chrono>
#include <cstdio>

#include "payload.h"
#include "time_text.h"

namespace zeloe::cli::bridge {
namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";

// The pause between connect attempts grows from 1 s to 30 s.
constexpr unsigned kFirstRetrySeconds = 1;
constexpr unsigned kLastRetrySeconds = 30;

bool IsLoginRefusal(int rc) {
    return rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED ||
           rc == CONNACK_REFUSED_IDENTIFIER_REJECTED || rc == CONNACK_REFUSED_PROTOCOL_VERSION;
}

}  // namespace

MqttLink::MqttLink(MqttConfig config, OnMessage onMessage)
    : config_(std::move(config)), onMessage_(std::move(onMessage)) {
    mosquitto_lib_init();
}

MqttLink::~MqttLink() {
    if (client_ != nullptr) {
        if (loopStarted_) {
            mosquitto_disconnect(client_);
            mosquitto_loop_stop(client_, false);
        }
        mosquitto_destroy(client_);
    }
    mosquitto_lib_cleanup();
}

std::optional<std::string> MqttLink::Start(const std::string& subscription) {
    subscription_ = subscription;
    client_ = mosquitto_new(config_.clientId.c_str(), true, this);
    if (client_ == nullptr) return std::string("the MQTT library could not make a client");
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &MqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MqttLink::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MqttLink::OnPublish);
    mosquitto_message_callback_set(client_, &MqttLink::OnMessageArrived);
    mosquitto_log_callback_set(client_, &MqttLink::OnLog);
    mosquitto_reconnect_delay_set(client_, kFirstRetrySeconds, kLastRetrySeconds, true);

    const std::string status = config_.prefix + "/status";
    int rc = mosquitto_will_set(client_, status.c_str(), sizeof kOffline - 1, kOffline, config_.qos,
                                true);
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
    rc = mosquitto_loop_start(client_);
    if (rc != MOSQ_ERR_SUCCESS)
        return "MQTT network thread: " + std::string(mosquitto_strerror(rc));
    loopStarted_ = true;
    return std::nullopt;
}

void MqttLink::AwaitFirstOutcome(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return state_ != LinkState::kConnecting; });
    if (state_ == LinkState::kConnecting) {
        state_ = LinkState::kAway;
        std::fprintf(stderr,
                     "zeloe: the broker %s:%d does not answer yet; polling goes on, updates are "
                     "kept (up to %zu) and sent when it is there\n",
                     config_.host.c_str(), config_.port, config_.buffer);
    }
}

bool MqttLink::SendLocked(const Publication& p, int* mid) {
    const int rc =
        mosquitto_publish(client_, mid, p.topic.c_str(), static_cast<int>(p.payload.size()),
                          p.payload.data(), config_.qos, p.retain);
    if (rc == MOSQ_ERR_SUCCESS) return true;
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
        ++dropped_;
    }
}

void MqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
    std::lock_guard lock(mutex_);
    Publication publication{topic, payload, retain};
    if (state_ == LinkState::kConnected && waiting_.empty() && SendLocked(publication)) return;
    KeepLocked(std::move(publication));
}

LinkState MqttLink::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string MqttLink::RefusalText() const {
    std::lock_guard lock(mutex_);
    return refusal_;
}

void MqttLink::Offline() {
    if (client_ == nullptr || !loopStarted_) return;
    std::unique_lock lock(mutex_);
    if (state_ != LinkState::kConnected) return;
    int mid = -1;
    if (!SendLocked({config_.prefix + "/status", kOffline, true}, &mid)) return;
    offlineMid_ = mid;
    changed_.wait_for(lock, std::chrono::seconds(2),
                      [this] { return offlineSent_ || state_ != LinkState::kConnected; });
}

void MqttLink::Disconnect() {
    if (client_ == nullptr || !loopStarted_) return;
    {
        std::lock_guard lock(mutex_);
        state_ = LinkState::kAway;  // nothing more is sent
    }
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    loopStarted_ = false;
}

void MqttLink::OnConnect(mosquitto* client, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    if (rc != 0) {
        if (IsLoginRefusal(rc)) {
            link->state_ = LinkState::kLoginRefused;
            link->refusal_ = mosquitto_connack_string(rc);
            mosquitto_disconnect(client);
        } else if (link->lastError_ != mosquitto_connack_string(rc)) {
            link->lastError_ = mosquitto_connack_string(rc);
            std::fprintf(stderr, "zeloe: the broker refused the connection: %s; trying again\n",
                         link->lastError_.c_str());
        }
        link->changed_.notify_all();
        return;
    }
    if (link->state_ == LinkState::kLoginRefused) return;
    link->lastError_.clear();
    std::fprintf(stderr, "zeloe: connected to the broker %s:%d\n", link->config_.host.c_str(),
                 link->config_.port);
    mosquitto_subscribe(client, nullptr, link->subscription_.c_str(), link->config_.qos);
    // "online" first, then what waited, in the order it was read.
    link->SendLocked({link->config_.prefix + "/status", kOnline, true});
    if (link->dropped_ > 0) {
        const std::string what = std::to_string(link->dropped_) +
                                 " updates dropped while the broker was away (--buffer " +
                                 std::to_string(link->config_.buffer) + ")";
        std::fprintf(stderr, "zeloe: %s\n", what.c_str());
        link->SendLocked({link->config_.prefix + "/messages",
                          MessagePayload(8, "zeloe bridge: " + what, Timestamp()), false});
        link->dropped_ = 0;
    }
    while (!link->waiting_.empty()) {
        if (!link->SendLocked(link->waiting_.front())) break;
        link->waiting_.pop_front();
    }
    link->state_ = LinkState::kConnected;
    link->changed_.notify_all();
}

void MqttLink::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    if (link->state_ == LinkState::kConnected && rc != 0) {
        std::fprintf(stderr,
                     "zeloe: lost the broker (%s); polling goes on, updates are kept (up to %zu)\n",
                     mosquitto_strerror(rc), link->config_.buffer);
        link->state_ = LinkState::kAway;
    }
    link->changed_.notify_all();
}

void MqttLink::OnPublish(mosquitto*, void* self, int mid) {
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    if (mid == link->offlineMid_) {
        link->offlineSent_ = true;
        link->changed_.notify_all();
    }
}

void MqttLink::OnMessageArrived(mosquitto*, void* self, const mosquitto_message* message) {
    auto* link = static_cast<MqttLink*>(self);
    if (message == nullptr || message->topic == nullptr || message->payloadlen < 0) return;
    link->onMessage_(message->topic,
                     std::string_view(static_cast<const char*>(message->payload),
                                      static_cast<size_t>(message->payloadlen)),
                     message->retain);
}

void MqttLink::OnLog(mosquitto*, void* self, int level, const char* text) {
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    auto* link = static_cast<MqttLink*>(self);
    std::lock_guard lock(link->mutex_);
    // Each new error once (a TLS problem repeats at every attempt).
    if (link->lastError_ == text) return;
    link->lastError_ = text;
    std::fprintf(stderr, "zeloe: MQTT: %s\n", text);
}

}  // namespace zeloe::cli::bridge
