/*
 * Reads a gate list in cycles through a HostSession and prints each value as a table row. It can
 * also append CSV rows and print per-gate reply statistics. PollCommand turns the command-line
 * options into PollOptions, refuses a CSV path that is the gate list or the station file, reads
 * the gate list, registers each gate's station with the context and then hands the session to
 * Poll. Poll checks an existing CSV file's header, starts the session, defines every gate and
 * loops over the cycles. In each cycle it reads every gate, times the read and compares the
 * session's retry and time-out counters before and after it, then shuts the session down and
 * returns the worst driver result, or kUsage when a write failed.
 */
#include "poll_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "checks.h"
#include "commands.h"
#include "console.h"
#include "gate/kinds.h"
#include "host/codes.h"
#include "late_replies.h"
#include "output_file.h"
#include "shown.h"
#include "time_text.h"
#include "utf8_path.h"
#include "values.h"

namespace zeloe::cli {
namespace {

// The UTF-8 byte order mark: it is written before the header of a new regular file, and stripped
// from an existing file's first line before the headers are compared.
const std::string kUtf8Mark = "\xEF\xBB\xBF";

// Reply times and outcomes of one gate over the cycles of a poll.
struct GateStats {
    // GateStats: reads counts every read; failures counts those whose result is not kOk; retries
    // adds the driver's retries seen during each read; replyMs keeps the time of every read whose
    // result is not kNoReply.
    std::vector<double> replyMs;  // reads that got a reply (result 0 or 1)
    int reads = 0;
    int failures = 0;
    int retries = 0;
    int late = 0;  // values that came only after a time-out
};

// Sorts its own copy of the values and takes the element at index fraction*(n-1), rounded half up
// and clamped to the last one. With 5 values, 0.5 gives 2.5 → index 2, the middle one; 0.95 gives
// 4.3 → index 4, the largest.
std::string Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return "-";  // no reply, so no reply time
    std::sort(values.begin(), values.end());
    const auto at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", values[std::min(at, values.size() - 1)]);
    return text;
}

// stats must be indexed like gates, one entry per gate, as Poll sizes it. A fraction of 1.0 gives
// the largest reply time, shown as "max ms".
void PrintStats(const std::vector<GateEntry>& gates, const std::vector<GateStats>& stats) {
    std::printf("%-34s %6s %8s %8s %9s %9s %9s %6s\n", "gate", "reads", "failed", "retries",
                "median", "p95", "max ms", "late");
    for (size_t i = 0; i < gates.size(); ++i) {
        const GateStats& s = stats[i];
        std::printf("%-34s %6d %8d %8d %9s %9s %9s %6d\n", Shown(gates[i].address).c_str(), s.reads,
                    s.failures, s.retries, Percentile(s.replyMs, 0.5).c_str(),
                    Percentile(s.replyMs, 0.95).c_str(), Percentile(s.replyMs, 1.0).c_str(),
                    s.late);
    }
}

// A CSV field: quoted, with quotes doubled, whenever it holds a separator, quote or line end.
std::string CsvField(const std::string& text, char separator) {
    // With separator ';' the value 21,5 is returned unquoted, while with ',' it becomes "21,5"; a
    // text holding a quote, such as say "hi", becomes "say ""hi""" in quotes.
    if (text.find_first_of(std::string(1, separator) + "\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

int Poll(HostSession& session, const std::vector<GateEntry>& gates, const PollOptions& poll,
         const std::atomic<bool>& stop) {
    std::ofstream csv;
    const char sep = poll.separator;
    if (!poll.csvFile.empty()) {
        // Checked with no other paths to compare against; any problem ends the poll with kUsage
        // before the session is started.
        if (auto problem = tools::OutputFileProblem(poll.csvFile, {})) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
        std::error_code error;
        // Only a regular file with rows has a header to match (a device takes rows as they come).
        const auto status = std::filesystem::status(tools::FsPath(poll.csvFile), error);
        const bool regular =
            !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
        const bool fresh = !std::filesystem::is_regular_file(status) ||
                           std::filesystem::file_size(tools::FsPath(poll.csvFile), error) == 0;
        // The header encodes the options, so a file written with other options is recognised by
        // its header. With ';' and a decimal comma it reads time;cycle;address;result;value
        // (decimal comma).
        const std::string time = poll.localTime ? "time (UTC" + UtcOffset() + ")" : "time";
        std::string header = time + sep + "cycle" + sep + "address" + sep + "result" + sep +
                             (poll.decimalComma ? "value (decimal comma)" : "value");
        if (!fresh) {
            // Rows of other options below another header would be read wrongly: refused.
            std::ifstream existing(tools::FsPath(poll.csvFile), std::ios::binary);
            // Only the first 4096 bytes are read. The text is trimmed to what was actually read,
            // cut at the first CR or LF, and loses a leading mark before it is compared.
            std::string first(4096, '\0');
            existing.read(first.data(), static_cast<std::streamsize>(first.size()));
            first.resize(static_cast<size_t>(existing.gcount()));
            first = first.substr(0, first.find_first_of("\r\n"));
            if (first.rfind(kUtf8Mark, 0) == 0) first.erase(0, kUtf8Mark.size());
            if (first != header) {
                std::fprintf(stderr,
                             "zeloe: %s was written with other options (its header is \"%s\", "
                             "these options write \"%s\"): give another file, or the same "
                             "options\n",
                             poll.csvFile.c_str(), Shown(first).c_str(), header.c_str());
                return kUsage;
            }
        }
        // Append mode keeps the existing rows; binary mode writes the "\r\n" line ends unchanged.
        csv.open(tools::FsPath(poll.csvFile), std::ios::app | std::ios::binary);
        if (!csv) {
            std::fprintf(stderr, "zeloe: cannot write %s\n", poll.csvFile.c_str());
            return kUsage;
        }
        // UTF-8 with its mark, so that a spreadsheet shows a controller's Grüße as written.
        if (fresh) csv << (regular ? kUtf8Mark : "") << header << "\r\n";
    }
    // Start comes before the explanation and the definitions, since the missing station file is
    // known only at Start. A gate that DefineGate refuses is still read in every cycle.
    session.Start();
    ExplainMissingStationFile(session, session.Options());
    for (auto& entry : gates) {
        const Definition d = session.Define(entry.address, entry.hostType);
        if (d.result != kOk)
            std::printf("%-34s refused by DefineGate\n", Shown(entry.address).c_str());
    }
    std::vector<GateStats> stats(gates.size());
    LateReplies late(session.Options().timeoutMs);
    // The largest result seen so far. With the codes 0, 1 and 2, a single read with no reply
    // anywhere in the run makes Poll return 2.
    int worst = kOk;
    bool writeFailed = false;
    // The table is redrawn in place only on a terminal, and neither with --quiet nor with --stats.
    const bool live = StdoutIsTerminal() && !session.Options().quiet && !poll.stats;
    // A cycles value of 0 sets no upper bound, so only stop ends the loop.
    for (int cycle = 1; !stop && (poll.cycles == 0 || cycle <= poll.cycles); ++cycle) {
        if (live && cycle > 1) std::printf("\x1b[H\x1b[2J");  // redraw the table in place
        std::printf("-- cycle %d\n", cycle);
        const auto cycleStart = std::chrono::steady_clock::now();
        // Ctrl-C takes effect after the read under way, not at the end of the cycle.
        for (size_t i = 0; i < gates.size() && !stop; ++i) {
            const GateEntry& entry = gates[i];
            ValueBuffer value{};
            const int32_t station = StationOfAddressOrZero(entry.address);
            // Counters taken before the read, so that any growth afterwards is charged to this
            // read alone.
            const int retriesBefore = session.RetriesSeen();
            const int timeoutsBefore = session.TimeoutsSeen();
            const auto readStart = std::chrono::steady_clock::now();
            const int32_t result = session.Read(entry.address, station, entry.hostType, value);
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - readStart)
                                  .count();
            ++stats[i].reads;
            // A read that got no reply has no reply time; a refused read or an error reply still
            // records one.
            if (result != kNoReply) stats[i].replyMs.push_back(ms);
            stats[i].retries += session.RetriesSeen() - retriesBefore;
            if (result != kOk) ++stats[i].failures;
            std::optional<std::string> warning;
            // Note counts a read only when it succeeded after a time-out, and it fills warning
            // only the first time a given address does so.
            if (late.Note(entry.address, result, ms, session.TimeoutsSeen() > timeoutsBefore,
                          &warning))
                ++stats[i].late;
            if (warning) std::fprintf(stderr, "zeloe: warning: %s\n", warning->c_str());
            worst = std::max<int>(worst, result);
            const std::string shown = result == kOk        ? FormatValue(entry.hostType, value)
                                      : result == kRefused ? "-- refused or error reply"
                                                           : "-- no connection or no reply";
            // A controller's text with its Latin-1 letters, through the console's own output.
            const std::string cell =
                result == kOk && entry.hostType == HostText ? ShownText(shown) : Shown(shown);
            char columns[128];
            std::snprintf(columns, sizeof columns, "%-34s %-22s ", Shown(entry.address).c_str(),
                          KindName(entry.address.size() > 3 ? entry.address[3] : '?').c_str());
            WriteText(columns + cell + "\n");
            if (csv.is_open()) {
                // A failed read leaves the value field empty; its result column still holds the
                // code.
                std::string field = result == kOk ? cell : "";
                // A float with a decimal comma, as a spreadsheet set to German reads it.
                if (poll.decimalComma && entry.hostType == HostFloat)
                    std::replace(field.begin(), field.end(), '.', ',');
                csv << Timestamp(poll.localTime) << sep << cycle << sep
                    << CsvField(entry.address, sep) << sep << result << sep << CsvField(field, sep)
                    << "\r\n";
            }
        }
        // Flushed once per cycle. A failed flush stops polling, and Poll then returns kUsage
        // instead of the worst result.
        if (csv.is_open() && !csv.flush()) {
            std::fprintf(stderr, "zeloe: cannot write %s (disk full?); polling stopped\n",
                         poll.csvFile.c_str());
            writeFailed = true;
            break;
        }
        if (poll.stats) {
            std::printf("cycle %d took %.1f ms\n", cycle,
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                                  cycleStart)
                            .count());
            PrintStats(gates, stats);
        }
        std::fflush(stdout);
        // The last cycle ends here, so no pause follows it.
        if (poll.cycles != 0 && cycle == poll.cycles) break;
        // The pause is slept in steps of at most 50 ms, so stop cuts it short within about 50 ms.
        // An interval of 120 sleeps 50, 50 and 20 ms.
        for (int waited = 0; waited < poll.intervalMs && !stop; waited += 50)
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::min(50, poll.intervalMs - waited)));
    }
    // Reached after every cycle count, after stop and after a write failure, since no return lies
    // between Start and here.
    session.Shutdown();
    if (poll.stats) {
        std::printf("-- totals\n");
        PrintStats(gates, stats);
    }
    return writeFailed ? kUsage : worst;
}

namespace {

class PollCommand : public Subcommand {
  public:
    const char* Name() const override { return "poll"; }
    const char* Description() const override { return "read a list of gates again and again"; }
    void Declare(CLI::App& command) override {
        command
            .add_option("gates", poll_.gateList,
                        "gate list: one address per line, optionally its host data type")
            ->required();
        command
            .add_option("--interval", poll_.intervalMs, "pause between cycles in ms, 0..86400000")
            ->check(Within(0, 86400000))
            ->capture_default_str();
        command
            .add_option("--cycles", poll_.cycles,
                        "number of cycles, 0..1000000000 (0: until Ctrl-C)")
            ->check(Within(0, 1000000000))
            ->capture_default_str();
        command.add_flag("--stats", poll_.stats,
                         "after each cycle: its time and, per gate, reply times, retries, "
                         "failures and values that came only after a time-out");
        command.add_option("--csv", poll_.csvFile,
                           "append one row per gate and cycle: time, cycle, address, result, "
                           "value");
        command.add_flag("--local-time", poll_.localTime,
                         "CSV times in local time, as spreadsheets read them (the header names "
                         "the offset from UTC); default UTC, ISO 8601");
        command
            .add_option("--separator", separator_,
                        "CSV separator: , or ; (for European spreadsheets)")
            ->check(CLI::IsMember({",", ";"}));
        command.add_flag("--decimal-comma", decimalComma_,
                         "floats in the CSV with a decimal comma (default with --separator ;)");
        command
            .add_flag("--decimal-point", decimalPoint_,
                      "floats in the CSV with a decimal point (default with --separator ,)")
            ->excludes("--decimal-comma");
    }
    std::vector<std::string*> PathsFromStart() override { return {&poll_.csvFile}; }
    int Run(RunContext& context) override {
        poll_.separator = separator_[0];
        // A decimal comma is used when --decimal-comma is given, or when the separator is ';' and
        // --decimal-point is not given. So ';' alone gives 21,5, while ',' alone gives 21.5.
        poll_.decimalComma = decimalComma_ || (poll_.separator == ';' && !decimalPoint_);
        if (!poll_.csvFile.empty()) {
            // Rows never go into the gate list or the station file the same run reads.
            if (auto problem = tools::OutputFileProblem(
                    poll_.csvFile, {poll_.gateList, StationFileName(context.Options().instance)})) {
                std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
                return kUsage;
            }
        }
        std::vector<GateEntry> gates;
        if (auto problem = ReadGateList(poll_.gateList, gates)) {
            std::fprintf(stderr, "zeloe: %s\n", Shown(*problem).c_str());
            return kUsage;
        }
        // Every gate's station is registered before the context is asked for the session.
        for (const auto& entry : gates) context.NeedStationOf(entry.address);
        HostSession* session = context.Session();
        if (session == nullptr) return kUsage;
        return Poll(*session, gates, poll_, context.Stop());
    }

  private:
    PollOptions poll_;
    std::string separator_ = ",";
    bool decimalComma_ = false;
    bool decimalPoint_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> MakePollCommand() {
    return std::make_unique<PollCommand>();
}

}  // namespace zeloe::cli
