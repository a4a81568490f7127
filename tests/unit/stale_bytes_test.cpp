// Bytes that were waiting when a command goes out are never taken as its reply: a long tail
// after a reply, a backlog before a reset, a controller that streams, bytes after a failed
// send. The scripted transport tags every byte with the send it followed, so each test can
// also tell whether a reply was taken from stale bytes.
#include <gtest/gtest.h>

#include "link/transport.h"
#include "support/driver_fixture.h"

namespace zeloe::testing {
namespace {

constexpr int32_t kTimeoutMs = 1500;

const Message kNoSend = {8, "ZelOE: Fail to send String to PLC"};
const Message kNothing = {32, "ZELOE:Failed to send Command to the Controller "};
const Message kClosed = {8, "ZelOE: Receive String Failed!"};
const Message kFailedRead = {32, "ZELOE: Failed to read data from PLC 1!"};

Message Retry(int n) {
    return {8, "ZELOE:Re-sending command to Controller,Retry " + std::to_string(n)};
}

// Station 1 answers "^FIRST" with `first` and every other read with its own gate's number:
// "^TWO @@ .\r" gets "2" and so on, so a value tells which command it answered.
class StaleBytes : public DriverFixture {
  protected:
    void Serve(Reaction first) {
        FakeNet::Get().Serve("10.0.0.1", [first](const std::string& command) {
            if (command == "^FIRST @@ .\r") return first;
            if (command == "^TWO @@ .\r") return Answer(0, "2");
            return Answer(0, "3");
        });
        StartOneStation();
    }
    FakeNet::Connection& Connection() {
        return FakeNet::Get().connections[block->stationSocket[1]];
    }
    size_t Queued() {
        size_t total = 0;
        for (const auto& segment : Connection().incoming) total += segment.bytes.size();
        return total;
    }
    int32_t ReadInteger(const std::string& address, int32_t& value) {
        Access gate{address};
        value = -1;
        const int32_t result = Read(gate);
        std::memcpy(&value, gate.value.data(), 4);
        return result;
    }
};

// A reply followed by a tail of zero bytes, which would read as a good reply of value 0.
TEST_F(StaleBytes, ALongTailIsReadOutBeforeTheNextCommand) {
    for (size_t tail : {size_t{100} * 1024, size_t{1024} * 1024}) {
        SCOPED_TRACE(tail);
        FakeNet::Get().Reset();
        log.Clear();
        Serve(Reaction{{Framed(0, "11"), std::string(tail, '\0')}, "", false, {}});
        int32_t value;
        ASSERT_EQ(ReadInteger("001CFIRST", value), 0);
        EXPECT_EQ(value, 11);
        auto& net = FakeNet::Get();
        net.discardCalls = 0;
        ASSERT_EQ(ReadInteger("001CTWO", value), 0);
        EXPECT_EQ(value, 2);
        ASSERT_EQ(ReadInteger("001CTHREE", value), 0);
        EXPECT_EQ(value, 3);
        EXPECT_TRUE(log.All().empty());
        EXPECT_EQ(net.staleReplies, 0);
        // Large receives: a megabyte goes in a few dozen.
        EXPECT_LE(net.discardCalls, static_cast<int>(tail / platform::kDiscardChunkBytes) + 2);
        // The reply waited for what was left of the time-out after the quiet time.
        EXPECT_EQ(net.waits,
                  (std::vector<int32_t>{kTimeoutMs, kQuietMs, kTimeoutMs - kQuietMs, kTimeoutMs}));
    }
}

// Nothing waiting: one probe, one send, one wait of the whole time-out, one receive.
TEST_F(StaleBytes, NothingWaitingCostsNothingExtra) {
    Serve(Answer(0, "11"));
    int32_t value;
    ASSERT_EQ(ReadInteger("001CFIRST", value), 0);
    const auto& net = FakeNet::Get();
    EXPECT_EQ(net.waits, (std::vector<int32_t>{kTimeoutMs}));
    EXPECT_EQ(net.receiveCalls, 1 + 1);  // the power-up clear at Start, then the reply
    EXPECT_EQ(net.discardCalls, 0);
}

// Bytes that come in while the line is being read out are read out too: the command goes out
// only after kQuietMs without a byte.
TEST_F(StaleBytes, BytesArrivingWhileReadingOutAreReadOutToo) {
    // A tail, and a stray reply of value 0 that lands during the quiet time.
    Serve(Reaction{{Framed(0, "11"), "tail"}, Framed(0, "0"), false, {}});
    int32_t value;
    ASSERT_EQ(ReadInteger("001CFIRST", value), 0);
    ASSERT_EQ(ReadInteger("001CTWO", value), 0);
    EXPECT_EQ(value, 2);
    const auto& net = FakeNet::Get();
    EXPECT_EQ(net.staleReplies, 0);
    EXPECT_EQ(net.waits,
              (std::vector<int32_t>{kTimeoutMs, kQuietMs, kQuietMs, kTimeoutMs - 2 * kQuietMs}));
}

// 95 KiB waiting, then the controller resets: every attempt fails to send, what is still
// queued is never a reply, and after RestartStation the read is right again.
TEST_F(StaleBytes, BacklogThenResetGivesNoReplyUntilRestart) {
    Serve(Reaction{{Framed(0, "11"), std::string(95 * 1024, '\0')}, "", true, {}});
    int32_t value;
    ASSERT_EQ(ReadInteger("001CFIRST", value), 0);
    log.Clear();
    EXPECT_EQ(ReadInteger("001CTWO", value), 2);
    const std::vector<Message> attempt = {kNoSend, kClosed, kNothing};
    std::vector<Message> expected = attempt;
    for (int n = 1; n <= 2; ++n) {
        expected.push_back(Retry(n));
        expected.insert(expected.end(), attempt.begin(), attempt.end());
    }
    expected.push_back(kFailedRead);
    EXPECT_EQ(log.All(), expected);
    EXPECT_EQ(FakeNet::Get().staleReplies, 0);
    EXPECT_EQ(Restart(1), 0);
    ASSERT_EQ(ReadInteger("001CTWO", value), 0);
    EXPECT_EQ(value, 2);
}

// A controller that streams without pause never gets the command: each attempt spends its
// time-out reading out, and the call ends within 3 time-outs and 2 pauses.
TEST_F(StaleBytes, AStreamingControllerGetsNoCommandAndNoSuccess) {
    Serve(Answer(0, "11"));
    auto& net = FakeNet::Get();
    Connection().stream = std::string(4096, '\0');
    const int64_t before = net.nowMs;
    int32_t value;
    EXPECT_EQ(ReadInteger("001CTWO", value), 2);
    EXPECT_LE(net.nowMs - before, 3 * kTimeoutMs + 2 * 10 + 3);
    EXPECT_GE(net.nowMs - before, 3 * kTimeoutMs);
    EXPECT_TRUE(net.Commands().empty());
    EXPECT_EQ(log.All(), (std::vector<Message>{kNoSend, kNothing, Retry(1), kNoSend, kNothing,
                                               Retry(2), kNoSend, kNothing, kFailedRead}));
}

// A send that fails takes nothing as its reply, even bytes that arrive after it.
TEST_F(StaleBytes, NothingAnswersAFailedSend) {
    Serve(Answer(0, "11"));
    auto& connection = Connection();
    connection.failSends = 3;
    connection.onFailedSend = Framed(0, "99");
    int32_t value;
    EXPECT_EQ(ReadInteger("001CTWO", value), 2);
    EXPECT_NE(value, 99);
    EXPECT_EQ(FakeNet::Get().staleReplies, 0);
    EXPECT_EQ(log.All(),
              (std::vector<Message>{kNoSend, kClosed, kNothing, Retry(1), kNoSend, kClosed,
                                    kNothing, Retry(2), kNoSend, kClosed, kNothing, kFailedRead}));
}

}  // namespace
}  // namespace zeloe::testing
