// What the subcommands that name one gate share, and how every subcommand prints a result.
#include <cstdio>
#include <filesystem>

#include "checks.h"
#include "commands.h"
#include "console.h"
#include "gate/address.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"
#include "utf8_path.h"

namespace zeloe::cli {

int32_t GateOptions::Type() const {
    if (hostType >= 0) return hostType;
    return HostTypeForAddress(address).value_or(-1);
}

int32_t GateOptions::Station() const {
    if (station >= 0) return station;
    return StationOfAddress(address.c_str());
}

void DeclareGate(CLI::App& command, GateOptions& gate, const char* example) {
    command.add_option("address", gate.address, std::string("gate address, e.g. ") + example)
        ->required();
    command
        .add_option("-t,--type", gate.hostType,
                    "host data type (0 status, 3 float, 4 integer, 6 on/off, 7 text; 0..1000000); "
                    "default: "
                    "the one the type letter pairs with")
        ->check(Within(0, 1000000));
    command
        .add_option("-s,--station", gate.station,
                    "station number of the access, 1..255 (default: the address's digits)")
        ->check(Within(1, 255));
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

HostSession* GateSession(RunContext& context, const GateOptions& gate, int* code) {
    if (auto failed = CheckGate(gate)) {
        *code = *failed;
        return nullptr;
    }
    context.NeedStationOf(gate.address);
    if (gate.station > 0) context.Options().stations.insert(gate.station);
    HostSession* session = context.Session();
    if (session == nullptr) *code = kUsage;
    return session;
}

void StartSession(HostSession& session) {
    session.Start();
    ExplainMissingStationFile(session, session.Options());
}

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

void PrintValue(const std::string& address, int32_t hostType, const ValueBuffer& value) {
    const std::string text = FormatValue(hostType, value);
    WriteText(Shown(address) + " = " + (hostType == HostText ? ShownText(text) : Shown(text)) +
              "\n");
}

int PrintResult(int32_t result, const char* text) {
    std::printf("result %d (%s)\n", result, text != nullptr ? text : ResultText(result));
    return result;
}

void ExplainSilentRefusal(int32_t result, bool driverSpoke, const GateOptions& gate, bool block) {
    if (result != kRefused || driverSpoke) return;
    if (auto reason = RefusalReason(gate.address, gate.Station(), gate.Type(), block))
        std::printf("refused without traffic: %s\n", reason->c_str());
}

void ExplainMissingStationFile(const HostSession& session, const SessionOptions& options) {
    if (!session.StationFileMissing()) {
        // A station the file does not name has no address: every access fails with result 2.
        for (const int station : session.MissingStations())
            std::fprintf(stderr,
                         "zeloe: station %d is not in %s: the driver has no address for it, and "
                         "its gates fail with result 2\n",
                         station, StationFileName(options.instance).c_str());
        return;
    }
    std::error_code error;
    std::fprintf(stderr,
                 "zeloe: the driver looked for %s in %s (the current folder; -C DIR names "
                 "another)\n",
                 StationFileName(options.instance).c_str(),
                 tools::PathText(std::filesystem::current_path(error)).c_str());
}

}  // namespace zeloe::cli
