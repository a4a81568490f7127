// zeloe info: the driver's information and its banner.
#include <cstdio>

#include "commands.h"
#include "console.h"
#include "host/codes.h"

namespace zeloe::cli {

// Converts the text byte by byte up to its first zero byte. Bytes below 128 pass through
// unchanged; each higher byte becomes its UTF-8 sequence from kGlyphs, or "?" when the table has
// no entry for it.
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

namespace {

class InfoCommand : public Subcommand {
  public:
    const char* Name() const override { return "info"; }
    const char* Description() const override { return "show the driver's information and banner"; }
    void Declare(CLI::App&) override {}
    int Run(RunContext& context) override {
        HostSession* session = context.Session();
        // No session from the context ends the command with kUsage.
        if (session == nullptr) return kUsage;
        const DriverInfo d = session->Info();
        std::printf("driver code   %d\nshort name    %s\nblock size    %d\ninfo words    %d %d\n",
                    d.driverCode, d.shortName, d.blockSize, d.infoWordA, d.infoWordB);
        // Flushed so that the printed figures come out before the banner, which goes out through
        // WriteText.
        std::fflush(stdout);
        WriteText(Cp437ToUtf8(d.banner));
        return kOk;
    }
};

}  // namespace

std::unique_ptr<Subcommand> MakeInfoCommand() {
    return std::make_unique<InfoCommand>();
}

}  // namespace zeloe::cli
