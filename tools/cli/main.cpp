// zeloe: a command-line host for the zeloe driver. It loads the driver library, keeps the
// instance block, prints the driver's messages and reads, writes and polls gates.
//
// Exit codes: the driver's result (0 ok, 1 refused or error reply, 2 no connection or no
// reply), 3 for a problem of the command line or the set-up, 0 for --help.
#include "commands.h"
#include "own_window.h"
#include "utf8_arguments.h"

int main(int argc, char** argv) {
    using namespace zeloe::cli;
    Subcommands subcommands;
    subcommands.push_back(MakeInfoCommand());
    subcommands.push_back(MakeCheckCommand());
    subcommands.push_back(MakeDefineCommand());
    subcommands.push_back(MakeReadCommand());
    subcommands.push_back(MakeWriteCommand());
    subcommands.push_back(MakeBlockCommand());
    subcommands.push_back(MakePollCommand());
    subcommands.push_back(MakeRestartCommand());
    subcommands.push_back(MakeTapCommand());
    subcommands.push_back(MakeReportCommand());
    subcommands.push_back(MakeBridgeCommand());
    zeloe::tools::Utf8Arguments arguments(argc, argv);
    return zeloe::tools::KeepOwnWindowOpen(
        RunCommandLine(arguments.Count(), arguments.Values(), subcommands));
}
