// Loads the driver library at run time, as a host program does, and calls its entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry/export.h"
#include "host/records.h"
#include "tolmar.h"

namespace zeloe::cli {

class DriverLibrary {
  public:
    // `path` empty: the driver next to this program (zeloe.dll or libzeloe.so).
    explicit DriverLibrary(const std::string& path);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    bool Loaded() const { return entry_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }
    int32_t Call(HostRequest& request) const;
    // Where the driver's messages go (null: standard error). On Windows the message module is
    // loaded at run time, so that a missing one is named rather than stopping the program.
    void SetMessageSink(TolmarSink sink, void* context);

  private:
    void* module_ = nullptr;
    ZelMainFunction entry_ = nullptr;
    void* messages_ = nullptr;  // Windows: TOLMAR.DLL, loaded before the driver
    void (*setSink_)(TolmarSink, void*) = nullptr;
    std::string path_;
    std::string error_;
};

// Where the driver is looked for without --lib, in order; the first that exists.
std::vector<std::string> DefaultDriverPlaces();
std::string DefaultDriverPath();

}  // namespace zeloe::cli
