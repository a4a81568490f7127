/*
 * Narrows the station file to the stations a command names. The constructor reads it with the
 * driver's reader and limits, records which requested stations it lacks, and writes the requested
 * lines into a new temporary folder that folder_ then names; the destructor deletes that folder
 * with its contents.
 */
#include "station_scope.h"

#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "link/station_line.h"

namespace zeloe::cli {

StationScope::StationScope(const std::string& stationFile, const std::set<int>& stations) {
    std::error_code error;
    // When the file is not read, missing_ stays empty and folder_ unset.
    if (!std::filesystem::is_regular_file(stationFile, error)) return;
    std::ifstream file(stationFile, std::ios::binary);
    if (!file) return;
    // The driver's reader over the file: the same lines, limits and last-line-wins.
    StationFileBytes nextByte([&file] {
        const int byte = file.get();
        return byte == std::char_traits<char>::eof() ? -1 : byte & 0xFF;
    });
    // Keyed by station: a later line for a station replaces an earlier one, and the copy comes out
    // in ascending order, station 7 written as "007:" and its address.
    std::map<int, std::string> addresses;
    for (int line = 0; line < kMaxStationLines; ++line) {
        char text[kStationLineSize] = {};
        const StationLine read = ReadStationLine(nextByte, text);
        if (read == StationLine::kEnd) break;
        if (read == StationLine::kOverlong) continue;
        if (text[0] == 0) break;
        const StationEntry entry = DecodeStationLine(text);
        if (entry.verdict == StationEntry::kAccepted) addresses[entry.station] = entry.address;
    }
    for (const int station : stations)
        if (addresses.count(station) == 0) missing_.insert(station);

    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path(error) /
                        ("zeloe-stations-" + std::to_string(random()) + std::to_string(random()));
    // If the folder cannot be made, no copy is written, but missing_ is already filled.
    if (error || !std::filesystem::create_directory(folder, error) || error) return;
    std::ofstream copy(folder / stationFile, std::ios::binary);
    for (const auto& [station, address] : addresses) {
        if (stations.count(station) == 0) continue;
        char number[8];
        std::snprintf(number, sizeof number, "%03d", station);
        copy << number << ':' << address << '\n';
    }
    copy.close();
    if (!copy) {
        std::filesystem::remove_all(folder, error);
        return;
    }
    folder_ = folder;
}

StationScope::~StationScope() {
    if (!folder_) return;
    std::error_code error;
    std::filesystem::remove_all(*folder_, error);
}

}  // namespace zeloe::cli
