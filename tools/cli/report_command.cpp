// zeloe report: what a capture of `zeloe tap --log` says about a plant, as one HTML page and a
// plain-text summary (or JSON for scripts).
#include <cstdio>
#include <fstream>
#include <iostream>

#include "commands.h"
#include "host/codes.h"
#include "output_file.h"
#include "report/capture_analysis.h"
#include "report/report_pages.h"
#include "utf8_path.h"

namespace zeloe::cli {
namespace {

// Runs one capture through CaptureAnalysis one event at a time and always writes the HTML page. It
// then prints either the text summary followed by the page's path, or the JSON numbers with
// --json.
class ReportCommand : public Subcommand {
  public:
    const char* Name() const override { return "report"; }
    const char* Description() const override {
        return "what a capture says: reply times, the time-out to use, late replies (HTML page)";
    }
    void Declare(CLI::App& command) override {
        command.add_option("capture", capture_, "a capture of zeloe tap --log (JSON lines)")
            ->required();
        command.add_option("-o,--output", output_, "the HTML page to write")->capture_default_str();
        command.add_flag("--json", json_, "print the numbers as JSON instead of the summary");
    }
    std::vector<std::string*> PathsFromStart() override { return {&capture_, &output_}; }
    int Run(RunContext&) override {
        // The output path is checked, with the capture path passed along, before the capture is
        // read. A rejected output stops the command before anything is read or written.
        if (auto problem = tools::OutputFileProblem(output_, {capture_})) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
        report::CaptureAnalysis analysis;
        // Each event goes straight to Add, so only the analysis's running totals are kept. A
        // problem while reading ends the command with the usage code before Finish.
        if (auto problem = tools::ForEachCaptureEvent(
                capture_, [&](const tools::CaptureEvent& e) { analysis.Add(e); }, true)) {
            std::fprintf(stderr, "zeloe: %s\n", problem->c_str());
            return kUsage;
        }
        const report::PlantReport plant = analysis.Finish();
        // trunc replaces an existing page, and binary keeps its newlines as written. The page is
        // written even with --json.
        std::ofstream page(tools::FsPath(output_), std::ios::binary | std::ios::trunc);
        page << report::ReportHtml(plant, capture_);
        // Flushing before the test makes any write error show in the stream's state.
        page.flush();
        if (!page) {
            std::fprintf(stderr, "zeloe: cannot write %s\n", output_.c_str());
            return kUsage;
        }
        if (json_)
            std::cout << report::ReportJson(plant, capture_).dump(2) << "\n";
        else
            std::cout << report::ReportText(plant, capture_) << "page: " << output_ << "\n";
        // A failed write to standard output also ends in the usage code.
        return std::cout ? kOk : kUsage;
    }

  private:
    std::string capture_;
    // The page's name when -o is not given.
    std::string output_ = "report.html";
    bool json_ = false;
};

}  // namespace

std::unique_ptr<Subcommand> MakeReportCommand() {
    return std::make_unique<ReportCommand>();
}

}  // namespace zeloe::cli
