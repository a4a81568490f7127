// The report of a capture three ways: a plain-text summary for the terminal, JSON for scripts,
// and one self-contained HTML page (inline SVG plots, no script, nothing from elsewhere) that
// any browser of a plant PC shows and prints.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "capture_analysis.h"

namespace zeloe::cli::report {

// The numbers of one station, as every form of the report gives them.
struct StationNumbers {
    double median = 0, p95 = 0, p999 = 0, max = 0;
    double hostTimeout = -1;  // as the capture shows it; negative when unknown
    double recommended = 0;
    std::map<std::string, int> later;  // replies later than the host's time-out, by gate
    std::vector<std::string> unknownGates, failingGates;
    std::vector<std::pair<std::string, double>> slowestGates;  // by their largest reply time
};
StationNumbers Numbers(const StationReport& station);
// The plant's recommendation: the largest of its stations'.
double PlantRecommendedMs(const PlantReport& plant);

std::string ReportText(const PlantReport& plant, const std::string& source);
nlohmann::ordered_json ReportJson(const PlantReport& plant, const std::string& source);
std::string ReportHtml(const PlantReport& plant, const std::string& source);

}  // namespace zeloe::cli::report
