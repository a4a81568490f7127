// Text to standard output as the reader will see it: UTF-8 into a file or a pipe; into a
// Windows console, the same characters whatever the console's code page.
#pragma once

#include <string>

namespace zeloe::cli {

bool StdoutIsTerminal();

// Writes UTF-8 text to standard output.
void WriteText(const std::string& utf8);

}  // namespace zeloe::cli
