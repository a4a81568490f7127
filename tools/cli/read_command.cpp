// zeloe read: one gate.
#include <cstdio>

#include "commands.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {
namespace {

class ReadCommand : public Subcommand {
  public:
    const char* Name() const override { return "read"; }
    const char* Description() const override { return "read one gate"; }
    void Declare(CLI::App& command) override { DeclareGate(command, gate_); }
    int Run(RunContext& context) override {
        int code = kUsage;
        // GateSession either gives the session or sets code to the exit value to return.
        HostSession* session = GateSession(context, gate_, &code);
        if (session == nullptr) return code;
        ValueBuffer value{};
        StartSession(*session);
        // The message count is taken right before Read, so that ExplainSilentRefusal learns
        // whether the driver said anything during this read.
        const int before = session->MessagesSeen();
        const int32_t result = session->Read(gate_.address, gate_.Station(), gate_.Type(), value);
        if (result == kOk) PrintValue(gate_.address, gate_.Type(), value);
        ExplainSilentRefusal(result, session->MessagesSeen() != before, gate_, false);
        // PrintResult's value is the exit code.
        return PrintResult(result);
    }

  private:
    GateOptions gate_;
};

}  // namespace

std::unique_ptr<Subcommand> MakeReadCommand() {
    return std::make_unique<ReadCommand>();
}

}  // namespace zeloe::cli
