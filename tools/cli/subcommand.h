// How a subcommand of `zeloe` is declared: its name, its options, the files it names that are
// taken from where zeloe started, and what it does. Each lives in a file of its own; main.cpp
// lists them, and RunCommandLine does what they share (the common options, the parse, -C DIR).
#pragma once

#include <CLI/CLI.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host_session.h"

namespace zeloe::cli {

// A number held to lo..hi. The option's own text says the range in words; the help shows the
// type alone rather than CLI11's "INT in [lo - hi]".
template <typename T>
CLI::Validator Within(T lo, T hi) {
    return CLI::Range(lo, hi).description("");
}

// What a subcommand has when it runs.
class RunContext {
  public:
    RunContext(const SessionOptions& options, const std::atomic<bool>& stop)
        : options_(options), stop_(stop) {}

    // The common options; a subcommand adds the stations its gates name before Session().
    SessionOptions& Options() { return options_; }
    void NeedStationOf(const std::string& address);

    // A host session with the options as they are now, made on first use; null, with the
    // reason printed, when the driver library cannot be loaded.
    HostSession* Session();

    // Set by Ctrl-C (and SIGTERM) once a session exists.
    const std::atomic<bool>& Stop() const { return stop_; }

  private:
    SessionOptions options_;
    const std::atomic<bool>& stop_;
    std::unique_ptr<HostSession> session_;
};

class Subcommand {
  public:
    virtual ~Subcommand() = default;
    virtual const char* Name() const = 0;
    virtual const char* Description() const = 0;
    // False for a subcommand that only says it is not part of this build.
    virtual bool Listed() const { return true; }
    // Declares the options on the subcommand's own parser.
    virtual void Declare(CLI::App& command) = 0;
    // Files it names besides the station file and the gate list (files it writes, keys,
    // certificates): taken from where zeloe started, not from the folder -C names.
    virtual std::vector<std::string*> PathsFromStart() { return {}; }
    // Runs once the command line is parsed and -C applied; returns the exit code.
    virtual int Run(RunContext& context) = 0;
};

using Subcommands = std::vector<std::unique_ptr<Subcommand>>;

// Parses the command line with the common options and the subcommands, and runs the one named.
int RunCommandLine(int argc, char** argv, const Subcommands& subcommands);

}  // namespace zeloe::cli
