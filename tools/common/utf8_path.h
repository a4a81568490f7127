// File names inside the tools are UTF-8 texts. On Windows a std::filesystem::path made from a
// narrow text would take it in the ANSI code page, so "Jürgen" would name another file; every
// file the tools open or test goes through FsPath, which reads the text as UTF-8 (wide on
// Windows, the same bytes elsewhere), and PathText turns a path back into UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zeloe::tools {

inline std::filesystem::path FsPath(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace zeloe::tools
