// Fuzzer-chosen controller behaviour against reads, block reads and writes of every gate kind
// and host data type. Two kinds of controller:
// - free: replies of any bytes, several pieces, silences, closes, late replies, long tails
//   after a reply, a backlog before a reset, streams without pause, sends that fail;
//   power-up conditions and "definition unknown" texts come from the dictionary;
// - keeping pace: one command at a time, each answered within two time-outs of when it could
//   start on it (or never), at a chosen time after its previous reply and, for replies of fixed
//   length, in up to three pieces at chosen times; every reply is its own, with bytes that differ
//   by reply and by position, so a value built from another reply, or from pieces of two, is
//   recognised.
// The driver must answer 0..2, write nothing outside the part of the host's buffer the kind
// owns, never take a reply from bytes that were queued before its command went out or that
// came after a failed send, and never take the reply to another command (the scripted
// transport tags every byte with the send it followed and the command it answers). Against a
// controller that keeps pace, a result 0 must also carry a value that the controller sent for
// that command in that call.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "support/fake_net.h"

using namespace zeloe;

namespace {

struct GateCase {
    const char* address;
    int32_t hostType;
    size_t owned;  // value bytes a single read may write
};

constexpr GateCase kGates[] = {
    {"001ADOOR", 6, 4},       {"001BFLOW", 3, 4},      {"001CSPEED", 4, 4},
    {"001DSETPT", 3, 4},      {"001EMSG", 7, 81},      {"001FDELAY", 3, 4},
    {"001GLEVELS0012", 4, 4}, {"001HFLOWS0001", 3, 4}, {"001INAMES0003", 7, 81},
    {"001JRACK", 0, 4},       {"001KRACK", 0, 4},      {"001LLOOP", 0, 4},
    {"001MALARM", 6, 4},      {"001GX", 4, 4},         {"001cspeed", 4, 4},
    {"001HTAB9999", 3, 4},    {"001ADOOR", 3, 0},      {"001QNOKIND", 4, 0},
};

constexpr uint32_t kCounts[] = {1, 1, 1, 0, 2, 7, 49, 50, 51, 74, 75, 0xFFFF, 0x10001};

// The connection the latest command went out on.
testing::FakeNet::Connection& LatestConnection() {
    auto& net = testing::FakeNet::Get();
    return net.connections[net.sent.back().handle];
}

// Up to 128 KiB of one byte (zero most of all, which reads as a good reply of value 0).
std::string Tail(FuzzedDataProvider& in) {
    const auto size = in.ConsumeIntegralInRange<size_t>(0, 128 * 1024);
    const char fill = in.ConsumeBool() ? '\0' : static_cast<char>(in.ConsumeIntegral<uint8_t>());
    return std::string(size, fill);
}

testing::Reaction NextReaction(FuzzedDataProvider& in) {
    testing::Reaction reaction;
    if (in.remaining_bytes() == 0) return reaction;  // silence
    const int shape = in.ConsumeIntegralInRange(0, 9);
    if (shape == 0) return reaction;
    if (shape >= 6) {
        // A good reply, then what the controller does next.
        reaction.segments.push_back(testing::Framed(0, in.ConsumeRandomLengthString(40)));
        if (shape == 6 || shape == 7) reaction.segments.push_back(Tail(in));  // a long tail
        if (shape == 7) reaction.close = true;                                // then a reset
        if (shape == 8) LatestConnection().stream = std::string(1024, in.ConsumeBool() ? 0 : 'x');
        if (shape == 9) {
            auto& connection = LatestConnection();
            connection.failSends = in.ConsumeIntegralInRange(1, 4);
            connection.onFailedSend = testing::Framed(0, in.ConsumeRandomLengthString(40));
        }
        return reaction;
    }
    const int pieces = shape == 2 ? 2 : 1;
    for (int i = 0; i < pieces; ++i) {
        std::string bytes = in.ConsumeRandomLengthString(420);
        if (!bytes.empty() && in.ConsumeBool()) {
            static constexpr uint8_t kStatuses[] = {0, 0, 1, 4, 32};
            bytes[0] = static_cast<char>(kStatuses[in.ConsumeIntegralInRange(0, 4)]);
        }
        reaction.segments.push_back(bytes);
    }
    if (shape == 3) reaction.close = true;
    if (shape == 4) std::swap(reaction.late, reaction.segments.front()), reaction.segments.clear();
    return reaction;
}

constexpr int64_t kTimeoutMs = 1000;  // Start with a start time-out of 100

// The replies a controller that keeps pace sent in the current call, by command.
std::vector<std::pair<std::string, std::string>> gSentReplies;
uint32_t gReplyNumber = 0;

bool EndsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The commands whose replies have a length they fix: point record reads and range reads.
bool IsPointRead(const std::string& command) {
    return !command.empty() && command[0] == '~' && EndsWith(command, " PT32@\r");
}
bool IsRangeRead(const std::string& command) {
    return !command.empty() && command[0] >= '0' && command[0] <= '9' &&
           EndsWith(command, " TRange.\r") && command.find('\r') == command.size() - 1;
}

// A reply of its own: the status and payload a command of this shape gets, with bytes that
// differ by reply and by position.
std::string OwnReply(const std::string& command) {
    const uint32_t n = ++gReplyNumber;
    auto filler = [n](size_t count) {
        std::string bytes(count, '\0');
        for (size_t k = 0; k < count; ++k) bytes[k] = static_cast<char>((n * 31 + k * 7) & 0xFF);
        return bytes;
    };
    if (IsPointRead(command)) {
        std::string record = filler(20);
        record[0] = 0;  // the unit is configured
        record[1] = 1;  // the point is enabled
        return testing::Framed(0, record);
    }
    if (IsRangeRead(command)) {
        const long end = std::strtol(command.c_str(), nullptr, 10);
        const long start = std::strtol(command.c_str() + command.find(' '), nullptr, 10);
        const long count = end > start ? std::min<long>(end - start, 60) : 0;
        return testing::Framed(0, filler(static_cast<size_t>(4 * count)));
    }
    if (command[0] == '^' && EndsWith(command, " @@ .\r"))
        return testing::Framed(0, std::to_string(1000 + n));
    return testing::Framed(0, "");  // writes, the power-up clear, everything else
}

testing::Reaction PacedReaction(FuzzedDataProvider& in, const std::string& command) {
    testing::Reaction reaction;
    const int shape = in.ConsumeIntegralInRange(0, 7);
    if (shape == 0) return reaction;  // never answered
    std::string reply;
    if (shape == 1) {
        reply = testing::Framed(1, "bad");
    } else if (shape == 2 && command != "A\r") {
        reply = testing::Framed(4, "Power-up clear expected");
    } else {
        reply = OwnReply(command);
        gSentReplies.emplace_back(command, reply);
    }
    // Pieces at times within two time-outs; text replies, error replies among them, in one. A
    // block of one element is read as text, and so is its reply.
    const bool fixed =
        reply[0] == 0 && (IsPointRead(command) || (IsRangeRead(command) && reply.size() != 2 + 4));
    const int pieces = fixed ? in.ConsumeIntegralInRange(1, 3) : 1;
    // The first piece comes at least 1 ms after the controller could start: a controller reads
    // the next command only once its reply to the last one is out, so two replies never arrive
    // as one (bytes that arrive together cannot be told apart).
    int64_t at = 1;
    size_t from = 0;
    for (int piece = 1; piece <= pieces; ++piece) {
        at = in.ConsumeIntegralInRange<int64_t>(at, 2 * kTimeoutMs);
        const size_t to =
            piece == pieces ? reply.size() : in.ConsumeIntegralInRange(from, reply.size());
        if (to > from) reaction.timed.push_back({at, reply.substr(from, to - from)});
        from = to;
    }
    return reaction;
}

// The value a successful read must carry when it answered `reply`; empty when the gate's
// value does not show which reply it came from.
std::string ValueOf(const GateCase& gate, int command, uint16_t count, const std::string& reply) {
    if (command == 6 && count != 1 && count <= 50 &&
        ((gate.address[3] == 'G' && gate.hostType == 4) ||
         (gate.address[3] == 'H' && gate.hostType == 3)))
        return reply.substr(2, 4u * count);
    if (command != 5 || count != 1) return "";
    if (gate.address[3] == 'B' && gate.hostType == 3 && reply.size() >= 14)
        return reply.substr(10, 4);
    if (gate.address[3] == 'C' && gate.hostType == 4) {
        const auto number = static_cast<int32_t>(std::strtol(reply.c_str() + 2, nullptr, 10));
        return std::string(reinterpret_cast<const char*>(&number), 4);
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Instance instance;
    const bool paced = in.ConsumeBool();
    gSentReplies.clear();
    fuzz::StartOneStation(instance, [&in, paced](const std::string& command) {
        return paced ? PacedReaction(in, command) : NextReaction(in);
    });

    for (int round = 0; round < 8 && in.remaining_bytes() > 0; ++round) {
        const GateCase& gate = kGates[in.ConsumeIntegralInRange<size_t>(0, std::size(kGates) - 1)];
        const int command = in.ConsumeIntegralInRange(5, 7);
        const uint32_t count =
            kCounts[in.ConsumeIntegralInRange<size_t>(0, std::size(kCounts) - 1)];
        const auto low = static_cast<uint16_t>(count);
        const size_t blockBytes = 4u * std::min<size_t>(low, 75);
        fuzz::Guarded value(std::max<size_t>(84, blockBytes));
        if (command == 7) {
            const auto bytes = in.ConsumeBytes<uint8_t>(value.Size());
            if (!bytes.empty()) std::memcpy(value.Data(), bytes.data(), bytes.size());
        }
        const std::vector<uint8_t> before(value.Data(), value.Data() + value.Size());

        std::vector<char> address(33, 0);
        std::memcpy(address.data(), gate.address, std::strlen(gate.address));
        GateAccess access{};
        access.address = address.data();
        access.station = 1;
        access.hostType = gate.hostType;
        access.elementCount = count;
        access.value = value.Data();
        auto& net = testing::FakeNet::Get();
        net.staleReplies = 0;
        net.foreignReplies = 0;
        net.BeginCall();
        gSentReplies.clear();
        const size_t sentBefore = net.sent.size();
        const int32_t result = instance.Call(command, &access);
        value.Check();
        if (result < 0 || result > 2) fuzz::Fail("result outside 0..2");
        if (result == 0 && net.staleReplies > 0)
            fuzz::Fail("result 0 from a reply of bytes queued before its command was sent");
        if (net.staleReplies > 0)
            fuzz::Fail("a reply taken from bytes queued before its command was sent");
        if (net.foreignReplies > 0) fuzz::Fail("a reply to another command taken as the reply");
        if (paced && result == 0 && net.sent.size() > sentBefore) {
            // The value is one that the controller sent for this call's command.
            const std::string& sentCommand = net.sent.back().bytes;
            bool known = false, checkable = false;
            for (const auto& [answered, reply] : gSentReplies) {
                if (answered != sentCommand) continue;
                const std::string expected = ValueOf(gate, command, low, reply);
                if (expected.empty()) continue;
                checkable = true;
                known = known || std::memcmp(value.Data(), expected.data(), expected.size()) == 0;
            }
            if (checkable && !known) fuzz::Fail("result 0 with a value the controller never sent");
        }

        size_t owned = gate.owned;
        if (command == 7) owned = 0;
        if (command != 7 && low != 1) owned = low <= 50 ? 4u * low : 296;
        if (result != 0) owned = 0;
        for (size_t i = owned; i < value.Size(); ++i)
            if (value.Data()[i] != before[i]) fuzz::Fail("a value byte outside the kind's part");
    }
    instance.Shutdown();
    return 0;
}
