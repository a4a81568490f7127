// zeloe block: a run of table elements in one exchange.
#include <algorithm>
#include <cstdio>

#include "checks.h"
#include "commands.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {
namespace {

bool IsBlockKind(const std::string& address) {
    const GateKindInfo* kind =
        address.size() > 3 ? FindGateLetter(static_cast<uint8_t>(address[3])) : nullptr;
    return kind != nullptr && kind->blockRead;
}

class BlockCommand : public Subcommand {
  public:
    const char* Name() const override { return "block"; }
    const char* Description() const override {
        return "read a run of table elements in one exchange";
    }
    void Declare(CLI::App& command) override {
        DeclareGate(command, gate_, "001GLEVELS0000 (an integer or float table's first element)");
        command.add_option("-n,--count", count_, "number of elements, 1..50")
            ->required()
            ->check(Within(1, kMaxBlockElements));
    }
    int Run(RunContext& context) override {
        // A run of elements is one command of integer and float tables only: for any other kind
        // the controller would be asked for what it cannot answer, three times.
        if (count_ > 1 && !IsBlockKind(gate_.address)) {
            std::fprintf(stderr,
                         "zeloe: %s: block reads are for integer tables (G) and float tables (H); "
                         "read other gates one by one\n",
                         Shown(gate_.address).c_str());
            return kUsage;
        }
        int code = kUsage;
        HostSession* session = GateSession(context, gate_, &code);
        if (session == nullptr) return code;

        ValueBuffer value{};
        StartSession(*session);
        const int before = session->MessagesSeen();
        const int32_t result = session->ReadBlock(gate_.address, gate_.Station(), gate_.Type(),
                                                  static_cast<uint16_t>(count_), value);
        ExplainSilentRefusal(result, session->MessagesSeen() != before, gate_, true);
        if (result == kOk) Print(value);
        return PrintResult(result);
    }

  private:
    void Print(const ValueBuffer& value) const {
        const int first = ElementIndex(gate_.address).value_or(0);
        if (count_ == 1) {
            // One element is decoded as a single read of the gate.
            std::printf("[%d] %s\n", first, Shown(FormatValue(gate_.Type(), value)).c_str());
        } else if (!BlockStoresElements(gate_.address, gate_.Station(), gate_.Type())) {
            std::printf(
                "the driver stored nothing: a block of elements is stored for an integer "
                "table (G, type 4) or a float table (H, type 3) only\n");
        } else {
            for (int i = 0; i < count_; ++i) {
                ValueBuffer element{};
                std::copy_n(value.begin() + 4 * i, 4, element.begin());
                std::printf("[%d] %s\n", first + i, FormatValue(gate_.Type(), element).c_str());
            }
        }
    }

    GateOptions gate_;
    int count_ = 1;
};

}  // namespace

std::unique_ptr<Subcommand> MakeBlockCommand() {
    return std::make_unique<BlockCommand>();
}

}  // namespace zeloe::cli
