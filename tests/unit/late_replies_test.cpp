// A reply belongs to its command: a controller that answers later than the time-out, a write
// acknowledged late, a power-up clear answered late, a reply of fixed length in pieces. The
// scripted controllers work on one command at a time, on the fake clock, and every gate
// answers with its own value, so a value tells which command it answered; the transport also
// counts receives that took another command's reply.
#include <gtest/gtest.h>

#include "link/transport.h"
#include "support/driver_fixture.h"

namespace zeloe::testing {
namespace {

constexpr int64_t kTimeoutMs = 1500;

const Message kNoReply = {8, "ZelOE:Socket Select Failed! (RecvStr)"};
const Message kNothing = {32, "ZELOE:Failed to send Command to the Controller "};

Message Retry(int n) {
    return {8, "ZELOE:Re-sending command to Controller,Retry " + std::to_string(n)};
}

std::vector<Message> ThreeSilentAttempts(const Message& last) {
    return {kNoReply, kNothing, Retry(1), kNoReply, kNothing, Retry(2), kNoReply, kNothing, last};
}

// A point record whose analog value and uninterpreted bytes are all `mark`.
std::string Record(uint8_t mark) {
    std::string record(20, static_cast<char>(mark));
    record[0] = 0;  // the unit is configured
    record[1] = 1;  // the point is enabled
    return record;
}

// `count` raw elements, each of four bytes `mark`.
std::string Elements(int count, uint8_t mark) {
    return std::string(static_cast<size_t>(4 * count), static_cast<char>(mark));
}

class LateReplies : public DriverFixture {
  protected:
    // Station 1: SLOW answers 1 after `slowMs`, FAST answers 2 at once, everything else by
    // `other` (immediately, with 0 and an empty payload, when that gives nothing).
    void Serve(int64_t slowMs, std::function<Reaction(const std::string&)> other = {}) {
        FakeNet::Get().Serve("10.0.0.1", [slowMs, other](const std::string& command) {
            if (command == "^SLOW @@ .\r") return AnswerAfter(slowMs, 0, "1");
            if (command == "^FAST @@ .\r") return Answer(0, "2");
            if (other) return other(command);
            return Answer(0, "");
        });
        StartOneStation();
    }
    int32_t ReadInteger(const std::string& name, int32_t& value) {
        FakeNet::Get().BeginCall();
        Access gate{"001C" + name};
        const int32_t result = Read(gate);
        std::memcpy(&value, gate.value.data(), 4);
        return result;
    }
    int32_t Gate(int32_t command, Access& access) {
        FakeNet::Get().BeginCall();
        return command == kCommandReadBlock   ? ReadBlock(access)
               : command == kCommandWriteGate ? Write(access)
                                              : Read(access);
    }
    void ExpectFastReadsTwo() {
        int32_t value = -1;
        log.Clear();
        EXPECT_EQ(ReadInteger("FAST", value), 0);
        EXPECT_EQ(value, 2);
        EXPECT_TRUE(log.All().empty());
        EXPECT_EQ(FakeNet::Get().foreignReplies, 0);
        EXPECT_EQ(FakeNet::Get().staleReplies, 0);
    }
};

// A controller a little or much slower than the time-out, up to twice it: the retry takes
// the late reply of the first attempt (the same command's answer), and the next gate waits
// until the retry's own reply is in and gets its own value.
TEST_F(LateReplies, ASlowGateNeverAnswersTheNextOne) {
    for (int64_t slowMs : {kTimeoutMs + 50, kTimeoutMs * 18 / 10, 2 * kTimeoutMs}) {
        SCOPED_TRACE(slowMs);
        FakeNet::Get().Reset();
        Serve(slowMs);
        int32_t value = -1;
        EXPECT_EQ(ReadInteger("SLOW", value), 0);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(log.All(), (std::vector<Message>{kNoReply, kNothing, Retry(1)}));
        ExpectFastReadsTwo();
        ExpectFastReadsTwo();
    }
}

// The host reads other stations meanwhile: when it comes back, the owed reply is in and costs
// no wait of its own.
TEST_F(LateReplies, AnOwedReplyThatCameMeanwhileCostsNoWait) {
    Serve(kTimeoutMs + 50);
    int32_t value = -1;
    ASSERT_EQ(ReadInteger("SLOW", value), 0);
    auto& net = FakeNet::Get();
    net.nowMs += 2 * kTimeoutMs;
    net.waits.clear();
    ExpectFastReadsTwo();
    // The reply that came is read out like any bytes that were waiting.
    EXPECT_EQ(net.waits, (std::vector<int32_t>{kQuietMs, kTimeoutMs - kQuietMs}));
}

// An empty acknowledgement that comes late is not the reply to the read that follows.
TEST_F(LateReplies, AWriteAcknowledgedLateIsNotTheNextReadsValue) {
    Serve(0, [](const std::string& command) {
        return command == "7 ^SETPT @!\r" ? AnswerAfter(kTimeoutMs + 50, 0, "") : Answer(0, "");
    });
    Access setpoint{"001CSETPT"};
    const int32_t seven = 7;
    std::memcpy(setpoint.value.data(), &seven, 4);
    EXPECT_EQ(Gate(kCommandWriteGate, setpoint), 0);
    ExpectFastReadsTwo();
}

// The power-up clear answered late, at Start or within an exchange: its one-byte or empty
// reply is never a gate's value.
TEST_F(LateReplies, APowerUpClearAnsweredLateAnswersNothingElse) {
    auto& net = FakeNet::Get();
    net.At("10.0.0.1").onCommand = [](const std::string& command) {
        if (command == "A\r") return AnswerAfter(kTimeoutMs + 50, 0, "");
        return Answer(0, "2");
    };
    ASSERT_EQ(Start("001:10.0.0.1\n"), 0);
    ExpectFastReadsTwo();

    bool powerUp = true;  // the first read meets the power-up condition
    net.At("10.0.0.1").onCommand = [&powerUp](const std::string& command) {
        if (command == "A\r") return AnswerAfter(kTimeoutMs + 50, 0, "");
        if (std::exchange(powerUp, false)) return Answer(4, "Power-up clear expected");
        return Answer(0, "2");
    };
    int32_t value = -1;
    log.Clear();
    EXPECT_EQ(ReadInteger("FAST", value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(log.All(),
              (std::vector<Message>{{8, "ZELOE: Power-up clear expected"},
                                    kNoReply,
                                    {8, "ZELOE:Failed to send Powerup Clear to controller"},
                                    Retry(1)}));
    EXPECT_EQ(net.foreignReplies, 0);
    ExpectFastReadsTwo();
}

// Point records and blocks count only whole: pieces within the time-out make the whole value;
// a first reply whose tail comes later than the time-out is waited for before the retry, which
// gets a whole reply.
TEST_F(LateReplies, RepliesOfFixedLengthAreTakenWhole) {
    struct Case {
        const char* address;
        int32_t command;
        int32_t hostType;
        uint32_t count;
        std::string reply;  // the whole reply
        int64_t tailAfterMs;
        std::vector<Message> messages;
    };
    const std::string record = Framed(0, Record(0x42));
    const std::string elements = Framed(0, Elements(10, 0x42));
    const std::vector<Message> retried = {kNoReply, kNothing, Retry(1)};
    const Case cases[] = {
        {"001BFLOW", kCommandReadGate, 3, 1, record, 100, {}},
        {"001GLEVELS0000", kCommandReadBlock, 4, 10, elements, 100, {}},
        {"001BFLOW", kCommandReadGate, 3, 1, record, kTimeoutMs + 100, retried},
        {"001GLEVELS0000", kCommandReadBlock, 4, 10, elements, 2 * kTimeoutMs - 1, retried},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(" tail after ") + std::to_string(c.tailAfterMs));
        FakeNet::Get().Reset();
        const std::string whole = c.reply;
        auto tailAfterMs = std::make_shared<int64_t>(c.tailAfterMs);
        Serve(0, [whole, tailAfterMs](const std::string&) {
            Reaction pieces;
            pieces.timed = {{0, whole.substr(0, 10)}, {*tailAfterMs, whole.substr(10)}};
            *tailAfterMs = 100;  // later replies come in time
            return pieces;
        });
        Access gate{c.address};
        gate.hostType = c.hostType;
        gate.elementCount = c.count;
        ASSERT_EQ(Gate(c.command, gate), 0);
        EXPECT_EQ(gate.value[0], 0x42);
        EXPECT_EQ(gate.value[3], 0x42);
        EXPECT_EQ(log.All(), c.messages);
        EXPECT_EQ(FakeNet::Get().foreignReplies, 0);
        ExpectFastReadsTwo();
    }
}

// A point record or a block that stays short is no value and no record to write back: three
// attempts without a reply, and the next read has its own value.
TEST_F(LateReplies, RepliesOfFixedLengthThatStayShortAreNoValue) {
    struct Case {
        const char* address;
        int32_t command;
        int32_t hostType;
        uint32_t count;
        std::string reply;
        Message last;
    };
    const Message failedRead = {32, "ZELOE: Failed to read data from PLC 1!"};
    const Case cases[] = {
        {"001BFLOW", kCommandReadGate, 3, 1, Framed(0, Record(0x42)).substr(0, 12), failedRead},
        {"001ADOOR",
         kCommandWriteGate,
         6,
         1,
         Framed(0, Record(0x42)).substr(0, 12),
         {32, "ZELOE: Failed to write data to PLC 1!"}},
        {"001GLEVELS0000",
         kCommandReadBlock,
         4,
         10,
         Framed(0, Elements(10, 0x42)).substr(0, 40),
         {32, "ZELOE: Failed to read data block from PLC 1!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        FakeNet::Get().Reset();
        const std::string reply = c.reply;
        Serve(0, [reply](const std::string&) { return Reaction{{reply}, "", false, {}}; });
        Access gate{c.address};
        gate.hostType = c.hostType;
        gate.elementCount = c.count;
        std::memset(gate.value.data(), 0, 4);
        EXPECT_EQ(Gate(c.command, gate), 2);
        if (c.command != kCommandWriteGate) {
            EXPECT_EQ(gate.value[4], 0xEE);
        }
        for (const auto& command : FakeNet::Get().Commands())
            EXPECT_EQ(command.find("PT32!"), std::string::npos);  // nothing written back
        EXPECT_EQ(log.All(), ThreeSilentAttempts(c.last));
        ExpectFastReadsTwo();
    }
}

// What it costs. A controller that answers nothing at all still owes the replies to the three
// attempts; each is waited for until two time-outs after its command went out, in case the
// controller only lost the ones before it. By the end of a read only the last is not yet due:
// the next read waits one time-out for it, then costs what it cost before.
TEST_F(LateReplies, ADeadStationCostsOneTimeoutMorePerRead) {
    Serve(0, [](const std::string&) { return Silence(); });
    auto& net = FakeNet::Get();
    int32_t value;
    EXPECT_EQ(ReadInteger("HUSH", value), 2);
    for (int read = 0; read < 2; ++read) {
        net.waits.clear();
        const int64_t before = net.nowMs;
        EXPECT_EQ(ReadInteger("HUSH", value), 2);
        EXPECT_EQ(net.waits,
                  (std::vector<int32_t>{kTimeoutMs, kTimeoutMs, kTimeoutMs, kTimeoutMs}));
        EXPECT_EQ(net.nowMs - before, 4 * kTimeoutMs + 2 * 10);
    }
    ExpectFastReadsTwo();
}

// A controller that loses a command and answers the next ones within their time: the replies
// to the attempts after the lost one are still waited for, and never taken for another gate.
TEST_F(LateReplies, ARepliesAfterALostCommandAreStillWaitedFor) {
    int slowReads = 0;
    Serve(0, [&slowReads](const std::string& command) {
        if (command != "^LOSSY @@ .\r") return Answer(0, "");
        // The first attempt is lost; the others are answered after 1.9 time-outs.
        return slowReads++ == 0 ? Silence() : AnswerAfter(kTimeoutMs * 19 / 10, 0, "3");
    });
    int32_t value;
    const int32_t result = ReadInteger("LOSSY", value);
    EXPECT_TRUE(result == 2 || value == 3);
    ExpectFastReadsTwo();
}

}  // namespace
}  // namespace zeloe::testing
