// zeloe write: one gate, and with --verify the read back.
#include <cstdio>
#include <cstring>

#include "base/number_text.h"
#include "byte_text.h"
#include "commands.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "shown.h"

namespace zeloe::cli {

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

namespace {

// A float goes to the controller as text of seven significant digits: what reads back is that
// text's value, which can differ from the float typed.
void ExplainFloatText(const ValueBuffer& wrote, const ValueBuffer& back) {
    float asked, read;
    std::memcpy(&asked, wrote.data(), 4);
    std::memcpy(&read, back.data(), 4);
    char text[kFloatTextSize];
    if (!FormatFloatText(asked, text)) return;
    if (ParseFloatText(text) != read) return;
    std::printf(
        "the driver sends a float as text of seven significant digits: %s went out as \"%s\", "
        "which is what the controller holds\n",
        Shown(FormatValue(HostFloat, wrote)).c_str(), text);
}

class WriteCommand : public Subcommand {
  public:
    const char* Name() const override { return "write"; }
    const char* Description() const override { return "write one gate"; }
    void Declare(CLI::App& command) override {
        DeclareGate(command, gate_);
        command.add_option("value", valueText_, "the value (number, on/off, or text)")->required();
        command.add_flag("--verify", verify_,
                         "read the gate back and say whether it holds what was written");
    }
    int Run(RunContext& context) override {
        int code = kUsage;
        HostSession* session = GateSession(context, gate_, &code);
        if (session == nullptr) return code;

        // A controller's texts are Latin-1: what is typed is sent as such, or refused.
        std::string text = valueText_;
        if (gate_.Type() == HostText) {
            const auto latin1 = tools::TypedTextAsLatin1(valueText_);
            if (!latin1) {
                std::fprintf(stderr,
                             "zeloe: the text holds a character beyond Latin-1, which a "
                             "controller's text cannot hold\n");
                return kUsage;
            }
            text = *latin1;
        }
        ValueBuffer value{};
        if (auto problem = ParseValue(gate_.Type(), text, value)) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
        if (gate_.Type() == HostText && text.size() > static_cast<size_t>(kMaxTextLength))
            std::printf("note: a text of %zu characters; the driver sends the first %d\n",
                        text.size(), kMaxTextLength);
        const ValueBuffer wrote = value;
        StartSession(*session);
        const int before = session->MessagesSeen();
        const int32_t result = session->Write(gate_.address, gate_.Station(), gate_.Type(), value);
        ExplainSilentRefusal(result, session->MessagesSeen() != before, gate_, false);
        PrintResult(result);
        if (result != kOk || !verify_) return result;
        ValueBuffer back{};
        const int32_t readBack = session->Read(gate_.address, gate_.Station(), gate_.Type(), back);
        if (readBack != kOk) {
            std::printf("read back: ");
            return PrintResult(readBack);
        }
        PrintValue(gate_.address, gate_.Type(), back);
        const std::string verdict = Verification(gate_.Type(), wrote, back);
        std::printf("%s\n", verdict.c_str());
        if (verdict.rfind("verified", 0) == 0) return kOk;
        if (gate_.Type() == HostFloat) ExplainFloatText(wrote, back);
        return kDiffers;
    }

  private:
    GateOptions gate_;
    std::string valueText_;
    bool verify_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> MakeWriteCommand() {
    return std::make_unique<WriteCommand>();
}

}  // namespace zeloe::cli
