#include "support/fake_net.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/net.h"

namespace zeloe::testing {

std::string Framed(uint8_t status, const std::string& payload) {
    std::string reply(2, '\0');
    reply[0] = static_cast<char>(status);
    return reply + payload;
}

Reaction Answer(uint8_t status, const std::string& payload) {
    return Reaction{{Framed(status, payload)}, "", false, {}};
}

Reaction Silence() {
    return Reaction{};
}

Reaction AnswerAfter(int64_t afterMs, uint8_t status, const std::string& payload) {
    Reaction reaction;
    reaction.timed.push_back({afterMs, Framed(status, payload)});
    return reaction;
}

FakeNet& FakeNet::Get() {
    static FakeNet instance;
    return instance;
}

void FakeNet::Reset() {
    *this = FakeNet();
}

void FakeNet::Serve(const std::string& address, CommandScript script) {
    At(address).onCommand = [script](const std::string& command) {
        if (command == "A\r") return Answer(0, "");
        return script(command);
    };
}

void FakeNet::ServeInOrder(const std::string& address, std::vector<Reaction> reactions) {
    auto queue = std::make_shared<std::deque<Reaction>>(reactions.begin(), reactions.end());
    Serve(address, [queue](const std::string&) {
        if (queue->empty()) return Silence();
        Reaction next = queue->front();
        queue->pop_front();
        return next;
    });
}

std::vector<std::string> FakeNet::Commands() const {
    std::vector<std::string> commands;
    for (const auto& command : sent)
        if (command.bytes != "A\r") commands.push_back(command.bytes);
    return commands;
}

}  // namespace zeloe::testing

namespace zeloe::platform {
namespace {

using zeloe::testing::FakeNet;

constexpr int kInProgress = 10035;  // WSAEWOULDBLOCK
constexpr int kRefused = 10061;     // WSAECONNREFUSED

// Moves what has arrived by now from the clock into the connection's queue.
void Deliver(FakeNet::Connection& connection) {
    const int64_t now = FakeNet::Get().nowMs;
    auto& scheduled = connection.scheduled;
    size_t due = 0;
    while (due < scheduled.size() && scheduled[due].atMs <= now) {
        auto segment = scheduled[due++].segment;
        segment.afterSend = connection.sends;
        connection.incoming.push_back(std::move(segment));
    }
    scheduled.erase(scheduled.begin(), scheduled.begin() + static_cast<ptrdiff_t>(due));
}

FakeNet::Connection* Find(SocketHandle handle) {
    auto& net = FakeNet::Get();
    auto it = net.connections.find(handle);
    if (handle == 0 || it == net.connections.end() || !it->second.open) return nullptr;
    Deliver(it->second);
    return &it->second;
}

// The controller's answer to one command, queued at once or put on the clock.
void Schedule(FakeNet::Connection& connection, zeloe::testing::Reaction& reaction, int run) {
    const int64_t now = FakeNet::Get().nowMs;
    const int64_t start = std::max(now, connection.busyUntilMs);
    for (auto& segment : reaction.segments) {
        if (start > now) {
            connection.scheduled.push_back({start, {segment, -1, run}});
        } else {
            connection.incoming.emplace_back(segment, connection.sends, run);
        }
    }
    for (auto& piece : reaction.timed) {
        connection.scheduled.push_back({start + piece.afterMs, {piece.bytes, -1, run}});
        connection.busyUntilMs = std::max(connection.busyUntilMs, start + piece.afterMs);
    }
    std::stable_sort(connection.scheduled.begin(), connection.scheduled.end(),
                     [](const auto& a, const auto& b) { return a.atMs < b.atMs; });
}

std::string AddressText(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

}  // namespace

bool StartSockets() {
    auto& net = FakeNet::Get();
    ++net.startCalls;
    return net.startSucceeds;
}

int32_t OpenStreamSocket() {
    auto& net = FakeNet::Get();
    if (!net.openSucceeds) return -1;
    const uint32_t handle = net.nextHandle++;
    net.connections[handle] = FakeNet::Connection{};
    return static_cast<int32_t>(handle);
}

void SetNonBlocking(SocketHandle) {}

int32_t Connect(SocketHandle handle, uint32_t addressNetworkOrder, uint16_t port) {
    auto& net = FakeNet::Get();
    auto* connection = Find(handle);
    if (connection == nullptr || port != 2001) {
        net.lastError = kRefused;
        return -1;
    }
    connection->address = AddressText(addressNetworkOrder);
    net.connectAttempts.push_back(connection->address);
    auto controller = net.controllers.find(connection->address);
    const bool accepts = controller != net.controllers.end() && controller->second.accepts;
    if (++connection->connectCalls == 1) {
        net.lastError = accepts ? kInProgress : kRefused;
        return -1;
    }
    if (!accepts) {
        net.lastError = kRefused;
        return -1;
    }
    connection->connected = true;
    net.lastError = kErrorAlreadyConnected;
    return -1;
}

int LastSocketError() {
    return FakeNet::Get().lastError;
}

int32_t ShutdownBoth(SocketHandle handle) {
    return Find(handle) != nullptr ? 0 : -1;
}

int32_t CloseSocket(SocketHandle handle) {
    auto* connection = Find(handle);
    if (connection == nullptr) return -1;
    connection->open = false;
    FakeNet::Get().closed.push_back(handle);
    return 0;
}

int32_t Send(SocketHandle handle, const void* bytes, int32_t count) {
    auto& net = FakeNet::Get();
    auto* connection = Find(handle);
    if (connection == nullptr) return -1;
    ++connection->sends;
    connection->lastSendFailed =
        !connection->connected || connection->peerClosed || connection->failSends > 0;
    if (connection->lastSendFailed) {
        if (connection->failSends > 0) --connection->failSends;
        if (!connection->onFailedSend.empty())
            connection->incoming.emplace_back(connection->onFailedSend, connection->sends);
        return -1;
    }
    std::string command(static_cast<const char*>(bytes), static_cast<size_t>(count));
    net.sent.push_back({handle, command});
    if (command != net.runText || net.call != net.runCall) {
        ++net.run;
        net.runText = command;
        net.runCall = net.call;
    }
    auto& controller = net.controllers[connection->address];
    if (!controller.onCommand) return count;
    zeloe::testing::Reaction reaction = controller.onCommand(command);
    Schedule(*connection, reaction, net.run);
    connection->late += reaction.late;
    connection->peerClosed = reaction.close;
    return count;
}

int32_t WaitReadable(SocketHandle handle, int32_t timeoutMs) {
    auto& net = FakeNet::Get();
    auto* connection = Find(handle);
    if (connection == nullptr) return -1;
    net.waits.push_back(timeoutMs);
    if (!connection->incoming.empty() || connection->peerClosed || !connection->stream.empty())
        return 1;
    const int64_t until = net.nowMs + (timeoutMs > 0 ? timeoutMs : 0);
    if (!connection->scheduled.empty() && connection->scheduled.front().atMs <= until) {
        net.nowMs = std::max(net.nowMs, connection->scheduled.front().atMs);
        Deliver(*connection);
        return 1;
    }
    net.nowMs = until;
    if (!connection->late.empty()) {
        // Too late for this wait: it arrives as the wait ends.
        connection->incoming.emplace_back(connection->late, connection->sends);
        connection->late.clear();
    }
    return 0;
}

int32_t Receive(SocketHandle handle, void* buffer, int32_t size) {
    auto& net = FakeNet::Get();
    ++net.receiveCalls;
    auto* connection = Find(handle);
    if (connection == nullptr) return -1;
    // A stream keeps coming: what a receive takes of it has only just arrived.
    if (connection->incoming.empty() && !connection->stream.empty())
        connection->incoming.emplace_back(connection->stream, connection->sends);
    if (connection->incoming.empty()) return connection->peerClosed ? 0 : -1;
    auto& front = connection->incoming.front();
    const auto taken = std::min<size_t>(front.bytes.size(), static_cast<size_t>(size));
    // An empty piece delivers nothing, so it can be nobody's reply.
    net.lastReplyStale =
        taken > 0 && (front.afterSend < connection->sends || connection->lastSendFailed);
    if (net.lastReplyStale) ++net.staleReplies;
    net.lastReplyForeign = taken > 0 && front.run >= 0 && front.run != net.run;
    if (net.lastReplyForeign) ++net.foreignReplies;
    std::memcpy(buffer, front.bytes.data(), taken);
    front.bytes.erase(0, taken);
    if (front.bytes.empty()) connection->incoming.pop_front();
    return static_cast<int32_t>(taken);
}

int32_t DiscardReceived(SocketHandle handle, int32_t size, uint8_t* firstByte) {
    auto& net = FakeNet::Get();
    ++net.discardCalls;
    auto* connection = Find(handle);
    if (connection == nullptr) return -1;
    if (firstByte != nullptr && !connection->incoming.empty() &&
        !connection->incoming.front().bytes.empty())
        *firstByte = static_cast<uint8_t>(connection->incoming.front().bytes[0]);
    size_t dropped = 0;
    while (!connection->incoming.empty() && dropped < static_cast<size_t>(size)) {
        auto& front = connection->incoming.front().bytes;
        const auto taken = std::min(front.size(), static_cast<size_t>(size) - dropped);
        front.erase(0, taken);
        dropped += taken;
        if (front.empty()) connection->incoming.pop_front();
    }
    if (dropped == 0 && !connection->stream.empty()) {
        ++net.nowMs;  // reading a stream takes time, so every bound by time is reached
        if (firstByte != nullptr) *firstByte = static_cast<uint8_t>(connection->stream[0]);
        return size;
    }
    if (dropped > 0) return static_cast<int32_t>(dropped);
    return connection->peerClosed ? -1 : 0;
}

int32_t PendingBytes(SocketHandle handle) {
    auto* connection = Find(handle);
    if (connection == nullptr) return 0;
    size_t total = connection->stream.empty() ? 0 : 65536;
    for (const auto& segment : connection->incoming) total += segment.bytes.size();
    return static_cast<int32_t>(std::min<size_t>(total, 0x7FFFFFFF));
}

void SleepMs(uint32_t milliseconds) {
    auto& net = FakeNet::Get();
    net.sleeps.push_back(milliseconds);
    net.nowMs += milliseconds;
}

int64_t NowMs() {
    return FakeNet::Get().nowMs;
}

}  // namespace zeloe::platform
