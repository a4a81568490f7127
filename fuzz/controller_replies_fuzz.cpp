// Fuzzer-chosen controller behaviour (replies of any bytes, several pieces, silences, closes,
// late replies, long tails after a reply, a backlog before a reset, streams without pause,
// sends that fail; power-up conditions and "definition unknown" texts come from the
// dictionary) against reads, block reads and writes of every gate kind and host data type.
// The driver must answer 0..2, write nothing outside the part of the host's buffer the kind
// owns, and never take a reply from bytes that were queued before its command went out or
// that came after a failed send: the scripted transport tags every byte with the send it
// followed, so a result 0 built on such bytes is a wrong value reported as success.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::Instance instance;
    fuzz::StartOneStation(instance, [&in](const std::string&) { return NextReaction(in); });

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
        const int32_t result = instance.Call(command, &access);
        value.Check();
        if (result < 0 || result > 2) fuzz::Fail("result outside 0..2");
        if (result == 0 && net.staleReplies > 0)
            fuzz::Fail("result 0 from a reply of bytes queued before its command was sent");
        if (net.staleReplies > 0)
            fuzz::Fail("a reply taken from bytes queued before its command was sent");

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
