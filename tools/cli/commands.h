// The subcommands of the command-line host, one function each. They print what the driver
// reports and return the exit code: the driver's result (0 ok, 1 refused or error reply, 2 no
// connection or no reply), or 3 for a problem of the command line or the set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_session.h"
#include "values.h"

namespace zeloe::cli {

constexpr int kUsage = 3;

struct GateOptions {
    std::string address;
    int32_t hostType = -1;  // -1: the one the type letter pairs with
    int32_t station = -1;   // -1: the address's three digits

    int32_t Type() const;
    int32_t Station() const;
};

// Checks a gate of read, write or block before the driver sees it; an exit code when the
// command line is at fault (the reason printed), else nothing.
std::optional<int> CheckGate(const GateOptions& gate);

int Info(HostSession& session);
int Check(const std::string& stationFile);
int Define(HostSession& session, const GateOptions& gate, int32_t blockLength);
int Read(HostSession& session, const GateOptions& gate);
int Write(HostSession& session, const GateOptions& gate, const std::string& valueText, bool verify);
int Block(HostSession& session, const GateOptions& gate, int count);
int Restart(HostSession& session, int32_t station, const std::vector<std::string>& reads);

// After Start: when the driver found no station file, where it looked.
void ExplainMissingStationFile(const HostSession& session, const SessionOptions& options);

// Whether a value read back is the one written, as the host holds it: "verified", or
// "differs: wrote X, read Y". A float compares as its 32 bits; a text after the 80-character
// cut of the driver, which is then stated.
std::string Verification(int32_t hostType, const ValueBuffer& wrote, const ValueBuffer& read);

// The code page 437 banner as UTF-8 text.
std::string Cp437ToUtf8(const char* text);

}  // namespace zeloe::cli
