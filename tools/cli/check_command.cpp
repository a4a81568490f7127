// zeloe check: what the driver makes of each line of a station file.
#include <iostream>

#include "commands.h"
#include "host/codes.h"
#include "station_check.h"

namespace zeloe::cli {
namespace {

class CheckCommand : public Subcommand {
  public:
    const char* Name() const override { return "check"; }
    const char* Description() const override {
        return "explain what the driver makes of a station file";
    }
    void Declare(CLI::App& command) override {
        command.add_option("file", stationFile_, "station file (default: zelOE<nn>.int)");
    }
    int Run(RunContext& context) override {
        if (stationFile_.empty()) stationFile_ = StationFileName(context.Options().instance);
        return CheckStationFile(stationFile_, std::cout) == 0 ? kOk : kRefused;
    }

  private:
    std::string stationFile_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeCheckCommand() {
    return std::make_unique<CheckCommand>();
}

}  // namespace zeloe::cli
