#include "subcommand.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "checks.h"
#include "commands.h"
#include "shown.h"
#include "utf8_path.h"

namespace zeloe::cli {
namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) {
    gStop = true;
}

// The first word of the command line that is no option and no option's value: the command the
// user meant, or nothing. `takeValue` are the common options that take a value.
std::optional<std::string> CommandWord(int argc, char** argv,
                                       const std::set<std::string>& takeValue) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (takeValue.count(word) != 0) {
            ++i;
            continue;
        }
        if (!word.empty() && word[0] == '-') continue;
        return word;
    }
    return std::nullopt;
}

std::set<std::string> OptionsTakingValue(const CLI::App& app) {
    std::set<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_expected_min() == 0) continue;  // a flag
        for (const auto& name : option->get_lnames()) names.insert("--" + name);
        for (const auto& name : option->get_snames()) names.insert("-" + name);
    }
    return names;
}

// Paths are taken from where zeloe was started.
std::string FromStart(const std::string& path) {
    if (path.empty()) return path;
    return tools::PathText(std::filesystem::absolute(tools::FsPath(path)));
}

}  // namespace

void RunContext::NeedStationOf(const std::string& address) {
    if (const int station = StationOfAddressOrZero(address)) options_.stations.insert(station);
}

HostSession* RunContext::Session() {
    if (session_) return session_.get();
    session_ = std::make_unique<HostSession>(options_);
    if (!session_->Ready()) {
        std::fprintf(stderr, "zeloe: %s\n", session_->Error().c_str());
        return nullptr;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return session_.get();
}

int RunCommandLine(int argc, char** argv, const Subcommands& subcommands) {
    CLI::App app{"zeloe: command-line host for the zeloe Opto 22 Ethernet driver", "zeloe"};
    app.require_subcommand(1);
    app.allow_windows_style_options(false);  // "/path" arguments are file names, not options
    SessionOptions options;
    std::string directory;
    app.add_option("--lib", options.library,
                   "driver library; a relative path is taken from the current folder (default: "
                   "zeloe.dll or libzeloe.so next to this program, else in the folder above it)");
    app.add_option("-i,--instance", options.instance,
                   "instance number, 0..999999: reads zelOE<nn>.int")
        ->check(Within(0, 999999))
        ->capture_default_str();
    app.add_option("-C,--dir", directory,
                   "folder of the station file and the gate list (files written, --csv and "
                   "--log, are taken from where zeloe started)");
    app.add_option("--timeout-ms", options.timeoutMs,
                   "reply time-out in ms given to Start, 1..2147483640, in steps of 10 ms (the "
                   "driver uses at least 1000)")
        ->check(Within(1, 2147483640))
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->capture_default_str();
    app.add_flag("-q,--quiet", options.quiet, "do not print the driver's messages");
    app.add_flag("--all-stations", options.allStations,
                 "start every station of the station file, as a host does (default: only the "
                 "stations the command's gates name)");

    std::vector<CLI::App*> parsers;
    for (const auto& subcommand : subcommands) {
        CLI::App* parser = app.add_subcommand(subcommand->Name(), subcommand->Description());
        if (!subcommand->Listed()) parser->group("");
        // The common options may come after the subcommand too (poll gates.txt --stats -q).
        parser->fallthrough();
        subcommand->Declare(*parser);
        parsers.push_back(parser);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A mistyped command is named, with the commands there are.
        const auto word = CommandWord(argc, argv, OptionsTakingValue(app));
        bool known = false;
        for (const auto& subcommand : subcommands) known |= word && *word == subcommand->Name();
        if (app.get_subcommands().empty() && word && !known) {
            std::fprintf(stderr,
                         "zeloe: unknown command \"%s\"; the commands are:", Shown(*word).c_str());
            for (const auto& subcommand : subcommands)
                if (subcommand->Listed()) std::fprintf(stderr, " %s", subcommand->Name());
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

    size_t chosen = 0;
    while (chosen < parsers.size() && !parsers[chosen]->parsed()) ++chosen;
    Subcommand& subcommand = *subcommands[chosen];

    // The library path and the files a subcommand names are taken from where zeloe was
    // started; the station file and the gate list from the folder -C names, where the driver
    // reads them.
    if (!options.library.empty()) options.library = FromStart(options.library);
    for (std::string* path : subcommand.PathsFromStart()) *path = FromStart(*path);
    if (!directory.empty()) {
        std::error_code error;
        std::filesystem::current_path(tools::FsPath(directory), error);
        if (error) {
            std::fprintf(stderr, "zeloe: cannot change to %s\n", directory.c_str());
            return kUsage;
        }
    }

    RunContext context(options, gStop);
    return subcommand.Run(context);
}

}  // namespace zeloe::cli
