// Line ends of the files a person may open: CRLF on Windows, where Notepad and the shipped
// samples have them; LF elsewhere. Readers of these files take either.
#pragma once

#include <string>

namespace zeloe::tools {

#ifdef _WIN32
inline constexpr const char* kLineEnd = "\r\n";
#else
inline constexpr const char* kLineEnd = "\n";
#endif

// `text` with its LF line ends made the platform's.
inline std::string WithLineEnds(const std::string& text) {
#ifdef _WIN32
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
#else
    return text;
#endif
}

}  // namespace zeloe::tools
