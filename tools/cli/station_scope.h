// Only the stations a command needs: a copy of the station file that holds just those, in a
// temporary folder where the driver's Start reads it, so that a single read does not wait half
// a second for every other controller of the plant.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace zeloe::cli {

class StationScope {
  public:
    // Reads `stationFile` (in the current folder) with the driver's own rules and writes the
    // lines of `stations` into a fresh temporary folder under the same name. Does nothing when
    // the file cannot be read: the driver then reports it as it always does.
    StationScope(const std::string& stationFile, const std::set<int>& stations);
    ~StationScope();
    StationScope(const StationScope&) = delete;
    StationScope& operator=(const StationScope&) = delete;

    // The folder to start the driver in, or nothing when the station file is used as it is.
    const std::optional<std::filesystem::path>& Folder() const { return folder_; }
    // The stations asked for that the file (read) does not hold.
    const std::set<int>& Missing() const { return missing_; }

  private:
    std::optional<std::filesystem::path> folder_;
    std::set<int> missing_;
};

}  // namespace zeloe::cli
