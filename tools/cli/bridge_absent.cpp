// Win32 builds have no MQTT bridge (libmosquitto is a Linux package here): the subcommand only
// says so, whatever follows it.
#include <cstdio>

#include "commands.h"

namespace zeloe::cli {
namespace {

class AbsentBridgeCommand : public Subcommand {
  public:
    const char* Name() const override { return "bridge"; }
    const char* Description() const override { return "MQTT bridge (Linux build only)"; }
    bool Listed() const override { return false; }
    void Declare(CLI::App& command) override {
        command.set_help_flag();  // --help too gets the answer below
        command.allow_extras();
        command.fallthrough(false);  // every word after it is its own, to be answered below
    }
    int Run(RunContext&) override {
        std::fprintf(stderr,
                     "zeloe: bridge (MQTT) is part of the Linux build only; see docs/bridge.md\n");
        return kUsage;
    }
};

}  // namespace

std::unique_ptr<Subcommand> MakeBridgeCommand() {
    return std::make_unique<AbsentBridgeCommand>();
}

}  // namespace zeloe::cli
