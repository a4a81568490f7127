// zeloe restart: Start, then RestartStation of one station, with reads before and after.
#include <cstdio>

#include "checks.h"
#include "commands.h"
#include "gate/address.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {
namespace {

class RestartCommand : public Subcommand {
  public:
    const char* Name() const override { return "restart"; }
    const char* Description() const override { return "start, then reconnect one station"; }
    void Declare(CLI::App& command) override {
        command.add_option("station", station_, "station number, 1..255")
            ->required()
            ->check(Within(1, 255));
        command.add_option("--read", reads_, "gates to read before and after the restart");
    }
    int Run(RunContext& context) override {
        context.Options().stations.insert(station_);
        for (const auto& address : reads_) context.NeedStationOf(address);
        HostSession* session = context.Session();
        if (session == nullptr) return kUsage;
        for (const auto& address : reads_) {
            if (auto problem = AddressProblem(address)) {
                std::fprintf(stderr, "zeloe: --read %s\n", problem->c_str());
                return kUsage;
            }
        }
        StartSession(*session);
        ReadAll(*session);
        const int32_t result = session->Restart(station_);
        // For a restart the driver's result 1 means the reconnect failed, or the number is no
        // station of the file. The first is a missing connection and exits 2, as the exit codes
        // say; only the second is a refusal.
        const bool noStation = session->MissingStations().count(station_) != 0;
        PrintResult(result, result == kOk ? "reconnected"
                            : result == kRefused
                                ? (noStation ? "no such station in the station file"
                                             : "reconnect failed: no connection")
                                : nullptr);
        ReadAll(*session);
        return result == kRefused && !noStation ? static_cast<int>(kNoReply) : result;
    }

  private:
    void ReadAll(HostSession& session) const {
        for (const auto& address : reads_) {
            const int32_t type = HostTypeForAddress(address).value_or(HostInteger);
            ValueBuffer value{};
            const int32_t result =
                session.Read(address, StationOfAddress(address.c_str()), type, value);
            if (result == kOk)
                PrintValue(address, type, value);
            else
                std::printf("%s = -- %s\n", address.c_str(), ResultText(result));
        }
    }

    int32_t station_ = 0;
    std::vector<std::string> reads_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeRestartCommand() {
    return std::make_unique<RestartCommand>();
}

}  // namespace zeloe::cli
