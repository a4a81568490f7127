// zeloe define: what DefineGate (or DefineBlockGate) reports for a gate.
#include <cctype>
#include <cstdio>

#include "commands.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {
namespace {

class DefineCommand : public Subcommand {
  public:
    const char* Name() const override { return "define"; }
    const char* Description() const override {
        return "define a gate and show what the driver reports";
    }
    void Declare(CLI::App& command) override {
        DeclareGate(command, gate_);
        command
            .add_option("--block", blockLength_,
                        "define a block gate of this many elements (0..50)")
            ->check(Within(0, 1000000));
    }
    int Run(RunContext& context) override {
        if (gate_.Type() < 0 && gate_.hostType < 0) {
            std::fprintf(stderr, "zeloe: unknown type letter in %s; give --type\n",
                         Shown(gate_.address).c_str());
            return kUsage;
        }
        HostSession* session = context.Session();
        if (session == nullptr) return kUsage;
        session->Start(false);
        const bool isBlock = blockLength_ >= 0;
        const Definition d = session->Define(gate_.address, gate_.Type(), isBlock, blockLength_);
        std::printf("station %d  kind/table %d  element index %d  words %d %d\n", d.station,
                    d.kindCode, d.elementIndex, d.outWordA, d.outWordB);
        // What DefineGate refuses without a message, named.
        if (d.result != kOk && isBlock && blockLength_ > kMaxBlockElements)
            std::printf("refused: a block gate has at most %d elements\n", kMaxBlockElements);
        if (d.result != kOk && isBlock && gate_.address.size() > 3 &&
            std::toupper(static_cast<unsigned char>(gate_.address[3])) != 'G' &&
            std::toupper(static_cast<unsigned char>(gate_.address[3])) != 'H')
            std::printf("refused: block gates are integer (G) or float (H) tables\n");
        return PrintResult(d.result);
    }

  private:
    GateOptions gate_;
    int32_t blockLength_ = -1;
};

}  // namespace

std::unique_ptr<Subcommand> MakeDefineCommand() {
    return std::make_unique<DefineCommand>();
}

}  // namespace zeloe::cli
