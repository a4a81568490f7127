// The subcommands of the command-line host, each in a file of its own, and what they share:
// the gate of read, write, block and define, and how a result is printed. Exit codes: the
// driver's result (0 ok, 1 refused or error reply, 2 no connection or no reply), 3 for a
// problem of the command line or the set-up, 4 for a write whose --verify read back otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_session.h"
#include "subcommand.h"
#include "values.h"

namespace zeloe::cli {

constexpr int kUsage = 3;
// A write whose --verify read back another value than the one written.
constexpr int kDiffers = 4;

std::unique_ptr<Subcommand> MakeInfoCommand();
std::unique_ptr<Subcommand> MakeCheckCommand();
std::unique_ptr<Subcommand> MakeDefineCommand();
std::unique_ptr<Subcommand> MakeReadCommand();
std::unique_ptr<Subcommand> MakeWriteCommand();
std::unique_ptr<Subcommand> MakeBlockCommand();
std::unique_ptr<Subcommand> MakePollCommand();
std::unique_ptr<Subcommand> MakeRestartCommand();
std::unique_ptr<Subcommand> MakeTapCommand();
std::unique_ptr<Subcommand> MakeBridgeCommand();
std::unique_ptr<Subcommand> MakeReportCommand();

// The gate a subcommand reads, writes or defines.
struct GateOptions {
    std::string address;
    int32_t hostType = -1;  // -1: the one the type letter pairs with
    int32_t station = -1;   // -1: the address's three digits

    int32_t Type() const;
    int32_t Station() const;
};

// The address and its --type and --station options.
void DeclareGate(CLI::App& command, GateOptions& gate, const char* example = "001CSPEED");

// Checks a gate of read, write or block before the driver sees it; an exit code when the
// command line is at fault (the reason printed), else nothing.
std::optional<int> CheckGate(const GateOptions& gate);

// "ADDRESS = VALUE", a text with its Latin-1 letters as they are (through the console's own
// text output on Windows), every control byte escaped.
void PrintValue(const std::string& address, int32_t hostType, const ValueBuffer& value);

// "result N (what it means)"; returns the result.
int PrintResult(int32_t result, const char* text = nullptr);
const char* ResultText(int32_t result);

// A result 1 that came without a message of the driver: which documented refusal it was.
void ExplainSilentRefusal(int32_t result, bool driverSpoke, const GateOptions& gate, bool block);

// For a subcommand of one gate: checks the gate, names the stations it needs and makes the host
// session. Null, with the exit code in `*code`, when the command line is at fault or the
// driver cannot be loaded.
HostSession* GateSession(RunContext& context, const GateOptions& gate, int* code);

// Start, and when the driver found no station file, where it looked.
void StartSession(HostSession& session);

// After Start: when the driver found no station file, where it looked.
void ExplainMissingStationFile(const HostSession& session, const SessionOptions& options);

// Whether a value read back is the one written, as the host holds it: "verified", or
// "differs: wrote X, read Y". A float compares as its 32 bits; a text after the 80-character
// cut of the driver, which is then stated.
std::string Verification(int32_t hostType, const ValueBuffer& wrote, const ValueBuffer& read);

// The code page 437 banner as UTF-8 text.
std::string Cp437ToUtf8(const char* text);

}  // namespace zeloe::cli
