// zeloe: a command-line host for the zeloe driver. It loads the driver library, keeps the
// instance block, prints the driver's messages and reads, writes and polls gates.
//
// Exit codes: the driver's result (0 ok, 1 refused or error reply, 2 no connection or no
// reply), 3 for a problem of the command line or the set-up, 0 for --help.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "bridge.h"
#include "checks.h"
#include "commands.h"
#include "gate_list.h"
#include "host/codes.h"
#include "host_session.h"
#include "poll_command.h"
#include "shown.h"
#include "tap.h"

namespace zeloe::cli {
namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) {
    gStop = true;
}

const char* const kCommands[] = {"info",  "check", "define",  "read", "write",
                                 "block", "poll",  "restart", "tap",  "bridge"};

// The first word of the command line that is no option and no option's value: the command the
// user meant, or nothing.
std::optional<std::string> CommandWord(int argc, char** argv) {
    static const std::set<std::string> kTakeValue = {"--lib", "-i",    "--instance",
                                                     "-C",    "--dir", "--timeout-ms"};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (kTakeValue.count(word) != 0) {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return std::nullopt;
}

// The station of a gate address for the stations a command starts.
void Need(SessionOptions& options, const std::string& address) {
    if (const int station = StationOfAddressOrZero(address)) options.stations.insert(station);
}

// Paths of files the tool writes are taken from where it started, not from -C DIR.
std::string FromStart(const std::string& path) {
    if (path.empty()) return path;
    return std::filesystem::absolute(path).string();
}

}  // namespace

int Main(int argc, char** argv) {
    CLI::App app{"zeloe: command-line host for the zeloe Opto 22 Ethernet driver"};
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/path" arguments are file names, not options
    SessionOptions options;
    std::string directory;
    app.add_option("--lib", options.library,
                   "driver library; a relative path is taken from the current folder (default: "
                   "zeloe.dll or libzeloe.so next to this program, else in the folder above it)");
    app.add_option("-i,--instance", options.instance, "instance number: reads zelOE<nn>.int")
        ->check(CLI::Range(-99999, 999999))
        ->capture_default_str();
    app.add_option("-C,--dir", directory,
                   "folder of the station file and the gate list (files written, --csv and "
                   "--log, are taken from where zeloe started)");
    app.add_option("--timeout-ms", options.timeoutMs,
                   "reply time-out given to Start, in steps of 10 ms (the driver uses at least "
                   "1000)")
        ->check(CLI::Range(1, 2147483640))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->capture_default_str();
    app.add_flag("-q,--quiet", options.quiet, "do not print the driver's messages");
    app.add_flag("--all-stations", options.allStations,
                 "start every station of the station file, as a host does (default: only the "
                 "stations the command's gates name)");

    auto* info = app.add_subcommand("info", "show the driver's information and banner");

    std::string stationFile;
    auto* check = app.add_subcommand("check", "explain what the driver makes of a station file");
    check->add_option("file", stationFile, "station file (default: zelOE<nn>.int)");

    GateOptions gate;
    auto addGate = [&gate](CLI::App* command) {
        command->add_option("address", gate.address, "gate address, e.g. 001CSPEED")->required();
        command
            ->add_option("-t,--type", gate.hostType,
                         "host data type (0 status, 3 float, 4 integer, 6 on/off, 7 text); "
                         "default: the one the type letter pairs with")
            ->check(CLI::Range(0, 1000000));
        command
            ->add_option("-s,--station", gate.station,
                         "station number of the access, 1..255 (default: the address's "
                         "digits)")
            ->check(CLI::Range(1, 255));
    };

    int32_t blockLength = -1;
    auto* define = app.add_subcommand("define", "define a gate and show what the driver reports");
    addGate(define);
    define->add_option("--block", blockLength, "define a block gate of this many elements (0..50)")
        ->check(CLI::Range(0, 1000000));

    auto* read = app.add_subcommand("read", "read one gate");
    addGate(read);

    std::string valueText;
    bool verify = false;
    auto* write = app.add_subcommand("write", "write one gate");
    addGate(write);
    write->add_option("value", valueText, "the value (number, on/off, or text)")->required();
    write->add_flag("--verify", verify,
                    "read the gate back and say whether it holds what was written");

    int count = 1;
    auto* block = app.add_subcommand("block", "read a run of table elements in one exchange");
    addGate(block);
    block->add_option("-n,--count", count, "number of elements, 1..50")
        ->required()
        ->check(CLI::Range(1, kMaxBlockElements));

    PollOptions pollOptions;
    auto* poll = app.add_subcommand("poll", "read a list of gates again and again");
    poll->add_option("gates", pollOptions.gateList,
                     "gate list: one address per line, optionally its host data type")
        ->required();
    poll->add_option("--interval", pollOptions.intervalMs, "pause between cycles in ms")
        ->check(CLI::Range(0, 86400000))
        ->capture_default_str();
    poll->add_option("--cycles", pollOptions.cycles, "number of cycles (0: until Ctrl-C)")
        ->check(CLI::Range(0, 1000000000))
        ->capture_default_str();
    poll->add_flag("--stats", pollOptions.stats,
                   "after each cycle: its time and, per gate, reply times, retries and failures");
    poll->add_option("--csv", pollOptions.csvFile,
                     "append one row per gate and cycle: time, cycle, address, result, value");
    poll->add_flag("--local-time", pollOptions.localTime,
                   "CSV times in local time, as spreadsheets read them (the header names the "
                   "offset from UTC); default UTC, ISO 8601");
    std::string separator = ",";
    poll->add_option("--separator", separator, "CSV separator: , or ; (for European spreadsheets)")
        ->check(CLI::IsMember({",", ";"}));

    int32_t restartStation = 0;
    auto* restart = app.add_subcommand("restart", "start, then reconnect one station");
    restart->add_option("station", restartStation, "station number, 1..255")
        ->required()
        ->check(CLI::Range(1, 255));
    std::vector<std::string> restartReads;
    restart->add_option("--read", restartReads, "gates to read before and after the restart");

    TapOptions tapOptions;
    auto* tap = app.add_subcommand(
        "tap", "relay a host's connections to a controller and show every command and reply");
    tap->add_option("--to", tapOptions.controller, "the controller's address (port 2001)")
        ->required();
    tap->add_option("--listen", tapOptions.listen, "where the host connects (port 2001)")
        ->capture_default_str();
    tap->add_option("--log", tapOptions.logFile,
                    "also append every exchange to this capture file (JSON lines)");
    tap->add_flag("--any-address", tapOptions.anyAddress,
                  "allow listening on an address outside 127.0.0.0/8");
    tap->add_option("--seconds", tapOptions.seconds, "stop after this long (default: Ctrl-C)");

    BridgeOptions bridgeOptions;
    CLI::App* bridge = AddBridgeCommand(app, bridgeOptions);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A mistyped command is named, with the commands there are.
        const auto word = CommandWord(argc, argv);
        if (bridge == nullptr && word && *word == "bridge") {
            std::fprintf(stderr,
                         "zeloe: bridge (MQTT) is part of the Linux build only; see "
                         "docs/bridge.md\n");
            return kUsage;
        }
        bool known = false;
        for (const char* name : kCommands) known |= word && *word == name;
        if (app.get_subcommands().empty() && word && !known) {
            std::fprintf(stderr,
                         "zeloe: unknown command \"%s\"; the commands are:", Shown(*word).c_str());
            for (const char* name : kCommands)
                if (bridge != nullptr || std::string(name) != "bridge")
                    std::fprintf(stderr, " %s", name);
            std::fprintf(stderr, " (zeloe --help)\n");
            return kUsage;
        }
        const int code = app.exit(error);  // prints the help or the problem
        return code == 0 ? 0 : kUsage;
    }

    // What the driver will make of the time-out, said when it is not what was given.
    if (options.timeoutMs < 1000)
        std::fprintf(stderr,
                     "zeloe: note: the driver uses at least 1000 ms; --timeout-ms %d "
                     "gives 1000\n",
                     options.timeoutMs);
    else if (options.timeoutMs % 10 != 0)
        std::fprintf(stderr, "zeloe: note: the driver counts the time-out in 10 ms: it uses %d\n",
                     options.timeoutMs / 10 * 10);

    // The library path and the files written are taken from where zeloe was started; the
    // station file and the gate list from the folder -C names, where the driver reads them.
    if (!options.library.empty()) options.library = FromStart(options.library);
    pollOptions.csvFile = FromStart(pollOptions.csvFile);
    tapOptions.logFile = FromStart(tapOptions.logFile);
    for (std::string* path : {&bridgeOptions.passwordFile, &bridgeOptions.caFile,
                              &bridgeOptions.certFile, &bridgeOptions.keyFile})
        *path = FromStart(*path);
    pollOptions.separator = separator[0];
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::current_path(directory, error);
        if (error) {
            std::fprintf(stderr, "zeloe: cannot change to %s\n", directory.c_str());
            return kUsage;
        }
    }

    if (tap->parsed()) return RunTap(tapOptions);

    if (check->parsed()) {
        if (stationFile.empty()) stationFile = StationFileName(options.instance);
        return Check(stationFile);
    }

    // Checked before any connection: what the command line itself gets wrong.
    if (read->parsed() || write->parsed() || block->parsed()) {
        if (auto failed = CheckGate(gate)) return *failed;
        Need(options, gate.address);
        if (gate.station > 0) options.stations.insert(gate.station);
    }
    if (define->parsed() && gate.Type() < 0 && gate.hostType < 0) {
        std::fprintf(stderr, "zeloe: unknown type letter in %s; give --type\n",
                     Shown(gate.address).c_str());
        return kUsage;
    }
    std::vector<GateEntry> gates;
    if (poll->parsed() || (bridge != nullptr && bridge->parsed())) {
        const std::string& list = poll->parsed() ? pollOptions.gateList : bridgeOptions.gateList;
        if (auto problem = ReadGateList(list, gates)) {
            std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
            return kUsage;
        }
        for (const auto& entry : gates) Need(options, entry.address);
    }
    if (restart->parsed()) {
        options.stations.insert(restartStation);
        for (const auto& address : restartReads) Need(options, address);
    }

    if (bridge != nullptr && bridge->parsed()) return RunBridge(options, bridgeOptions, gates);

    HostSession session(options);
    if (!session.Ready()) {
        std::fprintf(stderr, "zeloe: %s\n", session.Error().c_str());
        return kUsage;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    if (info->parsed()) return Info(session);
    if (define->parsed()) return Define(session, gate, blockLength);
    if (restart->parsed()) return Restart(session, restartStation, restartReads);
    if (poll->parsed()) return Poll(session, gates, pollOptions, gStop);
    if (read->parsed()) return Read(session, gate);
    if (write->parsed()) return Write(session, gate, valueText, verify);
    return Block(session, gate, count);
}

}  // namespace zeloe::cli

int main(int argc, char** argv) {
    return zeloe::cli::Main(argc, argv);
}
