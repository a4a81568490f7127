/*
 * Tells, line by line, what the driver will make of a station file. CheckStationFile reads the
 * bytes through the driver's own StationFileBytes reader, ReadStationLine and DecodeStationLine,
 * and adds checks of its own: IsControllerAddress for the dotted form, and OctalReading with
 * DecimalReading to show how padded parts are read by other tools. Every finding goes to `out`;
 * the caller gets the number of problems, or -1 when nothing could be read.
 */
#include "station_check.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>

#include "link/ipv4_text.h"
#include "link/station_line.h"
#include "utf8_path.h"

namespace zeloe::cli {

// True only for text shorter than the address slot that ParseControllerAddress accepts; the parsed
// value is discarded.
bool IsControllerAddress(const std::string& text) {
    uint32_t address = 0;
    return text.size() < kAddressSlotSize && ParseControllerAddress(text.c_str(), address);
}

// The address as the driver reads it, without padding zeros.
std::string DecimalReading(const char* text) {
    uint32_t address = 0;
    ParseControllerAddress(text, address);
    // Each byte of the parsed value is printed in memory order, with no leading zeros.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[2]) + "." + std::to_string(bytes[3]);
}

// What older tools make of an address whose parts have leading zeros: a classic inet_addr reads
// "010" as octal 8 and refuses "08". Empty when no part has a leading zero.
std::string OctalReading(const std::string& text) {
    std::string reading;
    bool padded = false;
    size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos) return "";
        const std::string digits = text.substr(start, end - start);
        int value = 0;
        // A lone "0" is no octal prefix; only a part of two or more digits that starts with 0 is.
        const bool octal = digits.size() > 1 && digits[0] == '0';
        padded |= octal;
        for (char c : digits) {
            if (octal && c > '7') return "refuse it: " + digits + " is no octal number";
            value = value * (octal ? 8 : 10) + (c - '0');
        }
        reading += (part > 0 ? "." : "") + std::to_string(value);
        start = end + 1;
    }
    return padded ? "connect to " + reading : "";
}

int CheckStationFile(const std::string& path, std::ostream& out) {
    std::error_code error;
    // Directories and other non-regular files get their own messages before any open; a path that
    // does not exist passes both checks and fails at the open.
    if (std::filesystem::is_directory(tools::FsPath(path), error)) {
        out << path
            << ": a directory; the driver reports \"Init File ... not found\" and "
               "connects nothing\n";
        return -1;
    }
    if (std::filesystem::exists(tools::FsPath(path), error) &&
        !std::filesystem::is_regular_file(tools::FsPath(path), error)) {
        // Opening a FIFO would wait for a writer, for ever.
        out << path << ": not a regular file (a device, FIFO or socket); nothing read\n";
        return -1;
    }
    std::ifstream file(tools::FsPath(path), std::ios::binary);
    if (!file) {
        out << path
            << ": cannot be opened; the driver reports \"Init File ... not found\" and "
               "connects nothing\n";
        return -1;
    }
    // The driver's own reader and its limits, over the bytes of the file.
    StationFileBytes nextByte([&file] {
        // EOF becomes -1 and every other byte 0..255, so a byte 0xFF is not taken for the end.
        const int byte = file.get();
        return byte == std::char_traits<char>::eof() ? -1 : byte & 0xFF;
    });

    // A Ctrl-Z with bytes behind it: the driver stops there, as a Windows text-mode read does.
    const auto EndsAtCtrlZ = [&](int lineNumber) {
        // Only a report, never counted as a problem; a Ctrl-Z with nothing behind it is passed
        // over.
        if (!nextByte.EndedAtCtrlZ() || file.peek() == std::char_traits<char>::eof()) return false;
        out << "line " << lineNumber
            << ": a Ctrl-Z (byte 26) ends the file here, as in a Windows text-mode read; the "
               "driver reads nothing after it\n";
        return true;
    };

    int problems = 0;
    int stations = 0;
    // An overlong line that is skipped still uses up one of the kMaxStationLines lines and one
    // line number.
    for (int lineNumber = 1; lineNumber <= kMaxStationLines; ++lineNumber) {
        char line[kStationLineSize] = {};
        const StationLine read = ReadStationLine(nextByte, line);
        if (read == StationLine::kEnd) {
            // The reader leaves the kept characters of a short last line without line end.
            if (line[0] != 0) {
                out << "line " << lineNumber << ": last line without LF and only "
                    << std::char_traits<char>::length(line) << " characters: the driver drops it\n";
                ++problems;
            }
            EndsAtCtrlZ(lineNumber);
            break;
        }
        out << "line " << lineNumber << ": ";
        if (read == StationLine::kOverlong) {
            out << "longer than " << kMaxStationLineBytes
                << " bytes: refused as an illegal line, skipped\n";
            ++problems;
            continue;
        }
        // Station lines after an empty line are never decoded or reported, as the driver never
        // reads them.
        if (line[0] == 0) {
            out << "empty: the list ends here; the driver reads no further line\n";
            break;
        }
        const StationEntry entry = DecodeStationLine(line);
        out << "\"" << line << "\" -> ";
        switch (entry.verdict) {
            case StationEntry::kIllegalStation:
                out << "station number " << entry.station
                    << " is illegal (valid 1..255): line skipped\n";
                ++problems;
                break;
            case StationEntry::kAddressTooLong:
                out << "an address of 16 or more characters cannot be an IPv4 address: line "
                       "skipped\n";
                ++problems;
                break;
            case StationEntry::kAccepted:
                if (!IsControllerAddress(entry.address)) {
                    out << "station " << entry.station << ", address \"" << entry.address
                        << "\" is not a dotted IPv4 address: the driver will not connect it\n";
                    ++problems;
                } else {
                    ++stations;
                    out << "station " << entry.station << " at " << entry.address;
                    const std::string octal = OctalReading(entry.address);
                    if (!octal.empty())
                        out << " (that is " << DecimalReading(entry.address)
                            << "; tools that read leading zeros as octal would " << octal << ")";
                    // Reported but not counted as a problem: the decoder accepted the line anyway.
                    if (line[0] < '0' || line[0] > '9' || line[1] < '0' || line[1] > '9' ||
                        line[2] < '0' || line[2] > '9')
                        out << " (the first three characters are not all digits!)";
                    out << "\n";
                }
                break;
        }
        // Checked after every line with the next line's number, so the report names the line where
        // the driver stops.
        if (EndsAtCtrlZ(lineNumber + 1)) break;
        // nextByte() takes one byte only to see whether anything follows the last line the driver
        // reads.
        if (lineNumber == kMaxStationLines && nextByte() >= 0)
            out << "the driver reads no more than " << kMaxStationLines
                << " lines: the rest is ignored\n";
    }
    // Also reached when every line was refused or the list ended at its first line.
    if (stations == 0) {
        out << path
            << ": no station the driver connects (an empty file, or an empty first "
               "line, ends the list)\n";
        ++problems;
    }
    return problems;
}

}  // namespace zeloe::cli
