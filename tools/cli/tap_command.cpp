// zeloe tap: relays a host's connections to a controller and shows every command and reply.
#include "commands.h"
#include "tap.h"

namespace zeloe::cli {
namespace {

class TapCommand : public Subcommand {
  public:
    const char* Name() const override { return "tap"; }
    const char* Description() const override {
        return "relay a host's connections to a controller and show every command and reply";
    }
    void Declare(CLI::App& command) override {
        command.add_option("--to", tap_.controller, "the controller's address (port 2001)")
            ->required();
        command.add_option("--listen", tap_.listen, "where the host connects (port 2001)")
            ->capture_default_str();
        command.add_option("--log", tap_.logFile,
                           "also append every exchange to this capture file (JSON lines)");
        command.add_flag("--any-address", tap_.anyAddress,
                         "allow listening on an address outside 127.0.0.0/8");
        command.add_option("--seconds", tap_.seconds, "stop after this long (default: Ctrl-C)");
    }
    std::vector<std::string*> PathsFromStart() override { return {&tap_.logFile}; }
    int Run(RunContext&) override { return RunTap(tap_); }

  private:
    TapOptions tap_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeTapCommand() {
    return std::make_unique<TapCommand>();
}

}  // namespace zeloe::cli
