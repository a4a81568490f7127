// Files the tools read whole: only regular files, and no more than a limit, so that a FIFO,
// a device or a directory given by mistake can neither hang a tool nor exhaust its memory.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeloe::tools {

// Reads the file into `content`; an error text (naming the file) when it is not a regular
// file, cannot be read, or holds more than `maxBytes`.
std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes,
                                           std::string& content);

// Why `path` is not a regular file of at most `maxBytes` (by its size, before any byte is read),
// or nothing when it is one.
std::optional<std::string> RegularFileProblem(const std::string& path, size_t maxBytes);

// Reads the file line by line (LF or CR LF; a last line without end counts), never holding more
// than one line: an error text when the file is no regular file of at most `maxBytes`, or a line
// is longer than `maxLineBytes`. `line` may stop the reading with an error text of its own.
std::optional<std::string> ForEachLine(
    const std::string& path, size_t maxBytes, size_t maxLineBytes,
    const std::function<std::optional<std::string>(int number, const std::string& line)>& line);

// The lines of a text: LF or CR LF ends a line; a last line without end counts.
std::vector<std::string> SplitLines(const std::string& content);

}  // namespace zeloe::tools
