#include "utf8_arguments.h"

#ifdef _WIN32
// windows.h first: shellapi.h builds on it.
#include <windows.h>
//
#include <shellapi.h>
#endif

namespace zeloe::tools {

#ifdef _WIN32
namespace {

std::string Utf8Of(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string text(static_cast<size_t>(bytes - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    return text;
}

}  // namespace
#endif

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) texts_.push_back(Utf8Of(wide[i]));
        LocalFree(wide);
    }
    if (texts_.empty())
        for (int i = 0; i < argc; ++i) texts_.emplace_back(argv[i]);
#else
    for (int i = 0; i < argc; ++i) texts_.emplace_back(argv[i]);
#endif
    for (auto& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
}

}  // namespace zeloe::tools
