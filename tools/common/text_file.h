// Files the tools read whole: only regular files, and no more than a limit, so that a FIFO,
// a device or a directory given by mistake can neither hang a tool nor exhaust its memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zeloe::tools {

// Reads the file into `content`; an error text (naming the file) when it is not a regular
// file, cannot be read, or holds more than `maxBytes`.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& content);

// The lines of a text: LF or CR LF ends a line; a last line without end counts.
std::vector<std::string> SplitLines(const std::string& content);

}  // namespace zeloe::tools
