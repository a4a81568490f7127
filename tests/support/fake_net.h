// A scripted stand-in for the socket layer: controllers are scripts keyed by address text, and
// every call the driver makes is recorded. Nothing touches the network and nothing sleeps.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zeloe::testing {

// A piece of a reply that arrives `afterMs` after the controller started on its command.
struct Timed {
    int64_t afterMs;
    std::string bytes;
};

// What a controller does after one command arrives. Controllers work on one command at a
// time: a command that arrives while an earlier one's reply is still on its way is started
// once that reply is out.
struct Reaction {
    std::vector<std::string> segments;  // each is what one receive takes, in order
    std::string late;                   // arrives only after the driver's wait timed out
    bool close = false;                 // the controller closes the connection afterwards
    std::vector<Timed> timed;           // pieces on the clock, in order, after `segments`
};

using CommandScript = std::function<Reaction(const std::string& command)>;

// A reply as the driver reads it: status byte, one unexamined byte, payload.
std::string Framed(uint8_t status, const std::string& payload);
Reaction Answer(uint8_t status, const std::string& payload);
Reaction Silence();
// A reply that arrives whole `afterMs` after the controller started on its command.
Reaction AnswerAfter(int64_t afterMs, uint8_t status, const std::string& payload);

struct FakeController {
    bool accepts = true;
    CommandScript onCommand;  // unset: every command goes unanswered
};

struct SentCommand {
    uint32_t handle;
    std::string bytes;
};

class FakeNet {
  public:
    static FakeNet& Get();
    void Reset();

    // A controller at a dotted address.
    FakeController& At(const std::string& address) { return controllers[address]; }
    // The power-up clear ("A\r") is answered with one byte, everything else by `script`.
    void Serve(const std::string& address, CommandScript script);
    // Replies taken in order, one per command other than the power-up clear.
    void ServeInOrder(const std::string& address, std::vector<Reaction> reactions);

    // The commands sent, without the power-up clears.
    std::vector<std::string> Commands() const;

    // The host's next call begins: a reply to a command of an earlier call answers nothing.
    void BeginCall() { ++call; }

    bool startSucceeds = true;
    bool openSucceeds = true;
    std::map<std::string, FakeController> controllers;
    std::vector<std::string> connectAttempts;  // address text per connect() call
    std::vector<SentCommand> sent;
    std::vector<uint32_t> closed;
    std::vector<int32_t> waits;  // time-outs passed to the readiness wait
    std::vector<uint32_t> sleeps;
    int call = 0;
    int startCalls = 0;
    int receiveCalls = 0;
    int discardCalls = 0;
    int64_t nowMs = 0;  // the clock: pauses, timed-out waits and stream reads move it on

    // Which bytes a reply was taken from. A receive is stale when any byte it delivered was
    // queued before the latest send on its connection, or when that send failed: such bytes
    // can never be the answer to the command that went out.
    int staleReplies = 0;
    bool lastReplyStale = false;
    // A receive is foreign when its bytes are the reply to another command than the one being
    // sent: one of another text, or of an earlier call, or one sent before another command
    // went out between. Only the attempts of one command in one call share their replies.
    int foreignReplies = 0;
    bool lastReplyForeign = false;

    // Bytes queued on a connection, with the number of sends made on it when they arrived.
    struct Segment {
        Segment(std::string text, int sends = -1, int answers = -1)
            : bytes(std::move(text)), afterSend(sends), run(answers) {}
        std::string bytes;
        int afterSend;  // -1: put there by the test, before whatever send comes next
        int run;        // the run of commands whose reply this is; -1: no reply
    };
    struct Arrival {
        int64_t atMs;
        Segment segment;
    };
    struct Connection {
        std::string address;
        bool connected = false;
        bool open = true;
        bool peerClosed = false;
        int connectCalls = 0;
        int sends = 0;  // send() calls, failed ones included
        bool lastSendFailed = false;
        std::deque<Segment> incoming;
        std::vector<Arrival> scheduled;  // on the clock, in order of arrival
        int64_t busyUntilMs = 0;         // the controller's latest reply is out then
        std::string late;
        std::string stream;  // not empty: the controller sends this over and over, without pause
        int failSends = 0;   // this many next send() calls fail on a live connection
                             // (as with a full send buffer)
        std::string onFailedSend;  // what the controller sends just after a failed send
    };
    std::map<uint32_t, Connection> connections;
    uint32_t nextHandle = 100;
    int lastError = 0;

    // Consecutive sends of one text in one call form a run; their replies answer each other.
    int run = 0;
    int runCall = -1;
    std::string runText;
};

}  // namespace zeloe::testing
