// Files a tool writes (CSV rows, captures, learnt plants): checked before the first byte, so
// that a slip of the hand never overwrites what the tool reads or what a plant runs on.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zeloe::tools {

// Why the tool must not write `output`, or nothing when it may: a directory, a FIFO or socket
// (opening one waits for a reader, for ever), a file the same run reads (`inputs`), or a
// station file of the driver (zelOENN.int, any case).
std::optional<std::string> OutputFileProblem(const std::string& output,
                                             const std::vector<std::string>& inputs);

}  // namespace zeloe::tools
