#include "driver_library.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace zeloe::cli {

namespace {

std::filesystem::path ProgramDirectory() {
#if defined(_WIN32)
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return std::filesystem::path(std::wstring(path, length)).parent_path();
#else
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
#endif
}

}  // namespace

// Next to the program, or one folder up (the release package keeps the host in tools/), or
// where an installation puts it (the private library folder, relative to the programs').
std::vector<std::string> DefaultDriverPlaces() {
#if defined(_WIN32)
    const char* name = "zeloe.dll";
#else
    const char* name = "libzeloe.so";
#endif
    using tools::PathText;
    std::vector<std::string> places{PathText(ProgramDirectory() / name),
                                    PathText(ProgramDirectory().parent_path() / name)};
#if defined(ZELOE_INSTALLED_LIBRARY_DIR)
    places.push_back(
        PathText((ProgramDirectory() / ZELOE_INSTALLED_LIBRARY_DIR / name).lexically_normal()));
#endif
    return places;
}

std::string DefaultDriverPath() {
    const auto places = DefaultDriverPlaces();
    for (const auto& place : places)
        if (std::filesystem::exists(tools::FsPath(place))) return place;
    return places.front();
}

namespace {

#if defined(_WIN32)
// What a Windows error number means, in the system's words.
std::string SystemText(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string out(text, length);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(code)
                       : out + " (error " + std::to_string(code) + ")";
}
#endif

}  // namespace

DriverLibrary::DriverLibrary(const std::string& path)
    : path_(path.empty() ? DefaultDriverPath() : path) {
    if (path.empty() && !std::filesystem::exists(tools::FsPath(path_))) {
        // Every place looked in, and how to name another.
        std::string places;
        for (const auto& place : DefaultDriverPlaces())
            places += (places.empty() ? "" : ", ") + place;
        error_ =
            "no driver library found (looked in " + places + "); give its place with --lib PATH";
        return;
    }
#if defined(_WIN32)
    // The message module first: the driver imports it, and a missing one would otherwise read
    // as a missing driver ("module not found"). The driver's import binds to this one.
    const auto driverPath = tools::FsPath(path_);
    HMODULE messages = LoadLibraryW(L"TOLMAR.DLL");
    if (messages == nullptr)
        messages = LoadLibraryW((driverPath.parent_path() / L"TOLMAR.DLL").c_str());
    if (messages == nullptr) {
        error_ =
            "TOLMAR.DLL, the message module the driver reports through, was not found (looked "
            "next to this program, in the Windows folders, on the PATH and next to the "
            "driver); the package keeps the tools' own TOLMAR.DLL in its tools folder";
        return;
    }
    messages_ = messages;
    FARPROC setSink = GetProcAddress(messages, "TolmarSetSink");
    if (setSink == nullptr) {
        error_ =
            "the TOLMAR.DLL found is not the tools' own (it has no TolmarSetSink); keep the "
            "TOLMAR.DLL of the package's tools folder next to zeloe.exe";
        return;
    }
    std::memcpy(&setSink_, &setSink, sizeof setSink_);
    HMODULE module = LoadLibraryW(driverPath.c_str());
    if (module == nullptr) {
        error_ = "cannot load " + path_ + ": " + SystemText(GetLastError()) +
                 "; give the driver's place with --lib PATH";
        return;
    }
    module_ = module;
    FARPROC entry = GetProcAddress(module, "ZelMain");
    if (entry != nullptr) std::memcpy(&entry_, &entry, sizeof entry_);
#else
    module_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        error_ = std::string(dlerror()) + "; give the driver's place with --lib PATH";
        return;
    }
    void* entry = dlsym(module_, "ZelMain");
    if (entry != nullptr) std::memcpy(&entry_, &entry, sizeof entry_);
#endif
    if (entry_ == nullptr) error_ = path_ + " exports no ZelMain";
}

DriverLibrary::~DriverLibrary() {
#if defined(_WIN32)
    if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
    if (messages_ != nullptr) {
        if (setSink_ != nullptr) setSink_(nullptr, nullptr);
        FreeLibrary(static_cast<HMODULE>(messages_));
    }
#else
    if (module_ != nullptr) dlclose(module_);
#endif
}

void DriverLibrary::SetMessageSink(TolmarSink sink, void* context) {
#if defined(_WIN32)
    if (setSink_ != nullptr) setSink_(sink, context);
#else
    TolmarSetSink(sink, context);
#endif
}

int32_t DriverLibrary::Call(HostRequest& request) const {
    return entry_(&request);
}

}  // namespace zeloe::cli
