#include "commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "checks.h"
#include "console.h"
#include "gate/address.h"
#include "host/codes.h"
#include "host/instance_block.h"
#include "shown.h"
#include "station_check.h"
#include "values.h"

namespace zeloe::cli {
namespace {

const char* ResultText(int32_t result) {
    switch (result) {
        case kOk:
            return "ok";
        case kRefused:
            return "refused or error reply";
        case kNoReply:
            return "no connection or no reply";
        default:
            return "?";
    }
}

int Report(int32_t result, const char* text = nullptr) {
    std::printf("result %d (%s)\n", result, text != nullptr ? text : ResultText(result));
    return result;
}

// A result 1 that came without a message of the driver: which documented refusal it was.
void ExplainSilentRefusal(int32_t result, bool driverSpoke, const GateOptions& gate, bool block) {
    if (result != kRefused || driverSpoke) return;
    if (auto reason = RefusalReason(gate.address, gate.Station(), gate.Type(), block))
        std::printf("refused without traffic: %s\n", reason->c_str());
}

}  // namespace

std::string Verification(int32_t hostType, const ValueBuffer& wrote, const ValueBuffer& read) {
    bool same;
    std::string note;
    if (hostType == HostText) {
        // The driver sends at most 80 characters; the read-back holds what arrived.
        std::string written(reinterpret_cast<const char*>(wrote.data()),
                            strnlen(reinterpret_cast<const char*>(wrote.data()), wrote.size()));
        if (written.size() > static_cast<size_t>(kMaxTextLength)) {
            written.resize(kMaxTextLength);
            note = " (compared as the first 80 characters, which is what the driver sent)";
        }
        same = written == FormatValue(HostText, read);
    } else if (hostType == HostOnOff || hostType == HostStatusWord) {
        uint16_t a, b;
        std::memcpy(&a, wrote.data() + 2, 2);
        std::memcpy(&b, read.data() + 2, 2);
        same = (a != 0) == (b != 0);
    } else {
        // A float compares as the 32-bit value the host holds, bit for bit.
        same = std::memcmp(wrote.data(), read.data(), 4) == 0;
    }
    if (same) return "verified" + note;
    return "differs: wrote " + Shown(FormatValue(hostType, wrote)) + ", read " +
           Shown(FormatValue(hostType, read)) + note;
}

int32_t GateOptions::Type() const {
    if (hostType >= 0) return hostType;
    return HostTypeForAddress(address).value_or(-1);
}

int32_t GateOptions::Station() const {
    if (station >= 0) return station;
    return StationOfAddress(address.c_str());
}

std::optional<int> CheckGate(const GateOptions& gate) {
    if (auto problem = AddressProblem(gate.address)) {
        std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
        return kUsage;
    }
    if (gate.hostType >= 0) {
        if (auto problem = HostTypeProblem(gate.hostType)) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
    } else if (gate.Type() < 0) {
        std::fprintf(stderr, "zeloe: unknown type letter in %s; give --type\n",
                     Shown(gate.address).c_str());
        return kUsage;
    }
    return std::nullopt;
}

void ExplainMissingStationFile(const HostSession& session, const SessionOptions& options) {
    if (!session.StationFileMissing()) return;
    std::error_code error;
    std::fprintf(stderr,
                 "zeloe: the driver looked for %s in %s (the current folder; -C DIR names "
                 "another)\n",
                 StationFileName(options.instance).c_str(),
                 std::filesystem::current_path(error).string().c_str());
}

std::string Cp437ToUtf8(const char* text) {
    struct Glyph {
        unsigned char code;
        const char* utf8;
    };
    static const Glyph kGlyphs[] = {
        {176, "\u2591"}, {177, "\u2592"}, {178, "\u2593"}, {179, "\u2502"}, {191, "\u2510"},
        {192, "\u2514"}, {196, "\u2500"}, {217, "\u2518"}, {218, "\u250C"}, {219, "\u2588"},
    };
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 128) {
            out += static_cast<char>(c);
            continue;
        }
        const char* glyph = "?";
        for (const auto& g : kGlyphs)
            if (g.code == c) glyph = g.utf8;
        out += glyph;
    }
    return out;
}

int Info(HostSession& session) {
    const DriverInfo d = session.Info();
    std::printf("driver code   %d\nshort name    %s\nblock size    %d\ninfo words    %d %d\n",
                d.driverCode, d.shortName, d.blockSize, d.infoWordA, d.infoWordB);
    std::fflush(stdout);
    WriteText(Cp437ToUtf8(d.banner));
    return kOk;
}

int Check(const std::string& stationFile) {
    const int problems = CheckStationFile(stationFile, std::cout);
    return problems == 0 ? kOk : kRefused;
}

int Define(HostSession& session, const GateOptions& gate, int32_t blockLength) {
    session.Start(false);
    const bool isBlock = blockLength >= 0;
    const Definition d = session.Define(gate.address, gate.Type(), isBlock, blockLength);
    std::printf("station %d  kind/table %d  element index %d  words %d %d\n", d.station, d.kindCode,
                d.elementIndex, d.outWordA, d.outWordB);
    // What DefineGate refuses without a message, named.
    if (d.result != kOk && isBlock && blockLength > kMaxBlockElements)
        std::printf("refused: a block gate has at most %d elements\n", kMaxBlockElements);
    if (d.result != kOk && isBlock && gate.address.size() > 3 &&
        std::toupper(static_cast<unsigned char>(gate.address[3])) != 'G' &&
        std::toupper(static_cast<unsigned char>(gate.address[3])) != 'H')
        std::printf("refused: block gates are integer (G) or float (H) tables\n");
    return Report(d.result);
}

int Read(HostSession& session, const GateOptions& gate) {
    ValueBuffer value{};
    session.Start();
    ExplainMissingStationFile(session, session.Options());
    const int before = session.MessagesSeen();
    const int32_t result = session.Read(gate.address, gate.Station(), gate.Type(), value);
    if (result == kOk)
        std::printf("%s = %s\n", gate.address.c_str(),
                    Shown(FormatValue(gate.Type(), value)).c_str());
    ExplainSilentRefusal(result, session.MessagesSeen() != before, gate, false);
    return Report(result);
}

int Write(HostSession& session, const GateOptions& gate, const std::string& valueText,
          bool verify) {
    ValueBuffer value{};
    if (auto problem = ParseValue(gate.Type(), valueText, value)) {
        std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
        return kUsage;
    }
    if (gate.Type() == HostText && valueText.size() > static_cast<size_t>(kMaxTextLength))
        std::printf("note: a text of %zu characters; the driver sends the first %d\n",
                    valueText.size(), kMaxTextLength);
    const ValueBuffer wrote = value;
    session.Start();
    ExplainMissingStationFile(session, session.Options());
    const int before = session.MessagesSeen();
    const int32_t result = session.Write(gate.address, gate.Station(), gate.Type(), value);
    ExplainSilentRefusal(result, session.MessagesSeen() != before, gate, false);
    Report(result);
    if (result != kOk || !verify) return result;
    ValueBuffer back{};
    const int32_t readBack = session.Read(gate.address, gate.Station(), gate.Type(), back);
    if (readBack != kOk) {
        std::printf("read back: ");
        return Report(readBack);
    }
    std::printf("%s = %s\n", gate.address.c_str(), Shown(FormatValue(gate.Type(), back)).c_str());
    std::printf("%s\n", Verification(gate.Type(), wrote, back).c_str());
    return readBack;
}

int Block(HostSession& session, const GateOptions& gate, int count) {
    ValueBuffer value{};
    session.Start();
    ExplainMissingStationFile(session, session.Options());
    const int before = session.MessagesSeen();
    const int32_t result = session.ReadBlock(gate.address, gate.Station(), gate.Type(),
                                             static_cast<uint16_t>(count), value);
    ExplainSilentRefusal(result, session.MessagesSeen() != before, gate, true);
    if (result == kOk) {
        const int first = ElementIndex(gate.address).value_or(0);
        if (count == 1) {
            // One element is decoded as a single read of the gate.
            std::printf("[%d] %s\n", first, Shown(FormatValue(gate.Type(), value)).c_str());
        } else if (!BlockStoresElements(gate.address, gate.Station(), gate.Type())) {
            std::printf(
                "the driver stored nothing: a block of elements is stored for an integer "
                "table (G, type 4) or a float table (H, type 3) only\n");
        } else {
            for (int i = 0; i < count; ++i) {
                ValueBuffer element{};
                std::copy_n(value.begin() + 4 * i, 4, element.begin());
                std::printf("[%d] %s\n", first + i, FormatValue(gate.Type(), element).c_str());
            }
        }
    }
    return Report(result);
}

int Restart(HostSession& session, int32_t station, const std::vector<std::string>& reads) {
    for (const auto& address : reads) {
        if (auto problem = AddressProblem(address)) {
            std::fprintf(stderr, "zeloe: --read %s\n", problem->c_str());
            return kUsage;
        }
    }
    session.Start();
    ExplainMissingStationFile(session, session.Options());
    auto readAll = [&] {
        for (const auto& address : reads) {
            const int32_t type = HostTypeForAddress(address).value_or(HostInteger);
            ValueBuffer value{};
            const int32_t result =
                session.Read(address, StationOfAddress(address.c_str()), type, value);
            std::printf("%s = %s\n", address.c_str(),
                        result == kOk ? Shown(FormatValue(type, value)).c_str()
                                      : (std::string("-- ") + ResultText(result)).c_str());
        }
    };
    readAll();
    const int32_t result = session.Restart(station);
    // For a restart, result 1 means the reconnect failed (or the number is no station).
    Report(result, result == kOk        ? "reconnected"
                   : result == kRefused ? "reconnect failed"
                                        : nullptr);
    readAll();
    return result;
}

}  // namespace zeloe::cli
