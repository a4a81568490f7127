#include "output_file.h"

#include <cctype>
#include <filesystem>

#include "utf8_path.h"

namespace zeloe::tools {
namespace {

bool IsStationFileName(const std::filesystem::path& path) {
    std::string name = PathText(path.filename());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.size() == 11 && name.compare(0, 5, "zeloe") == 0 &&
           std::isdigit(static_cast<unsigned char>(name[5])) &&
           std::isdigit(static_cast<unsigned char>(name[6])) && name.compare(7, 4, ".int") == 0;
}

// Two names of one file: the same file where both exist, else the same absolute path.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto pathA = FsPath(a), pathB = FsPath(b);
    if (std::filesystem::exists(pathA, error) && std::filesystem::exists(pathB, error))
        return std::filesystem::equivalent(pathA, pathB, error) && !error;
    const auto full = [](const std::filesystem::path& p) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(std::filesystem::absolute(p, ignored), ignored);
    };
    return full(pathA) == full(pathB);
}

}  // namespace

std::optional<std::string> OutputFileProblem(const std::string& output,
                                             const std::vector<std::string>& inputs) {
    for (const auto& input : inputs)
        if (!input.empty() && SameFile(output, input))
            return output + ": also read in this run (" + input + "); give another file";
    if (IsStationFileName(FsPath(output)))
        return output + ": a station file of the driver; give another file";
    std::error_code error;
    const auto status = std::filesystem::status(FsPath(output), error);
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    if (std::filesystem::is_directory(status)) return output + ": a directory, not a file";
    if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status))
        return output + ": a FIFO or socket, not a file";
    return std::nullopt;
}

}  // namespace zeloe::tools
