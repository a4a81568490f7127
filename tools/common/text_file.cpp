#include "text_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "utf8_path.h"

namespace zeloe::tools {

std::optional<std::string> RegularFileProblem(const std::string& path, size_t maxBytes) {
    std::error_code error;
    const auto status = std::filesystem::status(FsPath(path), error);
    if (error || !std::filesystem::exists(status)) return path + ": no such file";
    if (std::filesystem::is_directory(status)) return path + ": a directory, not a file";
    if (!std::filesystem::is_regular_file(status))
        return path + ": not a regular file (a device, FIFO or socket)";
    // A sparse file's size costs nothing to learn; its bytes would.
    const auto size = std::filesystem::file_size(FsPath(path), error);
    if (!error && size > maxBytes)
        return path + ": larger than " + std::to_string(maxBytes) + " bytes";
    return std::nullopt;
}

std::optional<std::string> ForEachLine(
    const std::string& path, size_t maxBytes, size_t maxLineBytes,
    const std::function<std::optional<std::string>(int number, const std::string& line)>& line) {
    if (auto problem = RegularFileProblem(path, maxBytes)) return problem;
    std::ifstream file(FsPath(path), std::ios::binary);
    if (!file) return path + ": cannot be read";
    std::string current;
    int number = 0;
    size_t total = 0;
    const auto finish = [&]() -> std::optional<std::string> {
        ++number;
        if (!current.empty() && current.back() == '\r') current.pop_back();
        auto problem = line(number, current);
        current.clear();
        return problem;
    };
    char chunk[64 * 1024];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        const size_t got = static_cast<size_t>(file.gcount());
        total += got;
        // The file may have grown since its size was checked.
        if (total > maxBytes) return path + ": larger than " + std::to_string(maxBytes) + " bytes";
        for (size_t at = 0; at < got;) {
            const char* end = static_cast<const char*>(std::memchr(chunk + at, '\n', got - at));
            const size_t stop = end == nullptr ? got : static_cast<size_t>(end - chunk);
            if (current.size() + (stop - at) > maxLineBytes)
                return path + ":" + std::to_string(number + 1) + ": a line longer than " +
                       std::to_string(maxLineBytes) + " bytes";
            current.append(chunk + at, stop - at);
            at = stop;
            if (end != nullptr) {
                if (auto problem = finish()) return problem;
                ++at;
            }
        }
    }
    if (file.bad()) return path + ": read error";
    if (!current.empty()) return finish();
    return std::nullopt;
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& content) {
    if (auto problem = RegularFileProblem(path, maxBytes)) return problem;
    std::ifstream file(FsPath(path), std::ios::binary);
    if (!file) return path + ": cannot be read";
    content.clear();
    char chunk[64 * 1024];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        content.append(chunk, static_cast<size_t>(file.gcount()));
        if (content.size() > maxBytes)
            return path + ": larger than " + std::to_string(maxBytes) + " bytes";
    }
    if (file.bad()) return path + ": read error";
    return std::nullopt;
}

std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

}  // namespace zeloe::tools
