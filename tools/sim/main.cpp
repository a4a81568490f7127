// zeloe-sim: simulated Opto 22 controllers for the zeloe driver, one per loopback address; or
// the controllers of a capture of `zeloe tap --log`, replayed; or a plant learnt from one.
//
// Exit codes: 0 when stopped by SIGINT or SIGTERM (or after --learn), 2 for a bad plant file,
// capture, command line or address, or a station that cannot listen, 3 for an output file that
// would overwrite an input.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>

#include "capture.h"
#include "learn.h"
#include "line_ends.h"
#include "output_file.h"
#include "own_window.h"
#include "plant.h"
#include "replay.h"
#include "server.h"
#include "utf8_arguments.h"
#include "utf8_path.h"

namespace {

constexpr int kFailed = 2;
constexpr int kOverwrite = 3;  // an output that would overwrite an input

int Fail(const std::string& text) {
    std::cerr << "zeloe-sim: " << text << "\n";
    return kFailed;
}

int Run(int argc, char** argv) {
    CLI::App app{"zeloe-sim: simulated Opto 22 controllers on loopback addresses, port 2001",
                 "zeloe-sim"};
    app.allow_windows_style_options(false);  // "/path" arguments are file names, not options
    std::string plantFile, replayFile, learnFile, output;
    std::vector<std::string> faults;
    zeloe::sim::ServerOptions options;
    app.add_option("plant", plantFile, "plant file (TOML)");
    app.add_option("--replay", replayFile,
                   "play the controllers of a `zeloe tap --log` capture; commands that depart "
                   "from it are answered from the plant file, when one is given");
    app.add_option("--learn", learnFile,
                   "write a plant file with every gate a capture saw, then exit");
    app.add_option("-o,--output", output, "where --learn writes the plant file (default: stdout)");
    app.add_option("-f,--fault", faults,
                   "ADDRESS:FAULT[=N][@GATE], e.g. 127.0.0.12:silent, 127.0.0.11:delay=200@SPEED "
                   "(faults: delay, silent, close-after, reset-after, split, split-pause, "
                   "listen-delay, late-handshake, refuse, oversize, truncate, garbage, "
                   "close-mid-reply, size, power-up-stuck, tail, stream); @GATE limits it to "
                   "commands that name the gate");
    app.add_flag("--trace", options.trace, "print every command and reply with a time stamp");
    app.add_flag("--any-address", options.anyAddress,
                 "also serve addresses outside 127.0.0.0/8 (never needed for tests)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);  // prints the help or the problem
        return code == 0 ? 0 : kFailed;
    }

    std::vector<zeloe::tools::CaptureEvent> capture;
    const std::string& captureFile = learnFile.empty() ? replayFile : learnFile;
    if (!learnFile.empty() && !replayFile.empty())
        return Fail("give --learn or --replay, not both");
    if (!captureFile.empty()) {
        if (auto problem = zeloe::tools::ReadCapture(captureFile, capture)) return Fail(*problem);
    }
    if (!learnFile.empty()) {
        std::ofstream file;
        if (!output.empty()) {
            // Never the capture it learns from, a station file, a FIFO or a directory.
            if (auto problem = zeloe::tools::OutputFileProblem(output, {learnFile, plantFile})) {
                std::cerr << "zeloe-sim: " << *problem << "\n";
                return kOverwrite;
            }
            file.open(zeloe::tools::FsPath(output), std::ios::binary | std::ios::trunc);
            if (!file) return Fail("cannot write " + output);
        }
        std::ostream& out = output.empty() ? std::cout : file;
        std::ostringstream plantText;
        for (const auto& note : zeloe::sim::LearnPlant(capture, learnFile, plantText))
            std::cerr << "zeloe-sim: " << note << "\n";
        // A file gets the platform's line ends (standard output makes its own).
        out << (output.empty() ? plantText.str() : zeloe::tools::WithLineEnds(plantText.str()));
        out.flush();
        if (!out) return Fail("cannot write " + (output.empty() ? "the plant file" : output));
        return 0;
    }

    zeloe::sim::Plant plant;
    if (plantFile.empty() && replayFile.empty()) return Fail("give a plant file, or --replay");
    if (!plantFile.empty()) {
        if (auto error = zeloe::sim::LoadPlant(plantFile, plant)) return Fail(*error);
    }
    zeloe::sim::Replay replay;
    if (!replayFile.empty()) {
        if (auto problem = replay.Load(capture)) return Fail(replayFile + ": " + *problem);
        for (const auto& address : replay.Stations()) {
            bool known = false;
            for (const auto& station : plant.stations) known |= station.address == address;
            if (known) continue;
            zeloe::sim::Station station;
            station.address = address;
            plant.stations.push_back(station);
        }
        options.replay = &replay;
    }
    for (const auto& fault : faults) {
        const auto colon = fault.find(':');
        bool found = false;
        for (auto& station : plant.stations) {
            if (colon == std::string::npos || station.address != fault.substr(0, colon)) continue;
            if (auto error = zeloe::sim::ApplyStationFault(station, fault.substr(colon + 1)))
                return Fail(*error);
            found = true;
        }
        if (!found) return Fail("--fault " + fault + " names no station of the plant");
    }
    return zeloe::sim::Serve(plant, options, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    zeloe::tools::Utf8Arguments arguments(argc, argv);
    return zeloe::tools::KeepOwnWindowOpen(Run(arguments.Count(), arguments.Values()));
}
