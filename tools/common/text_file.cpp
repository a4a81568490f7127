#include "text_file.h"

#include <filesystem>
#include <fstream>

namespace zeloe::tools {

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& content) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return path + ": no such file";
    if (std::filesystem::is_directory(status)) return path + ": a directory, not a file";
    if (!std::filesystem::is_regular_file(status))
        return path + ": not a regular file (a device, FIFO or socket)";
    std::ifstream file(path, std::ios::binary);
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
