// One driver instance as a host keeps it: the instance block, the station file's directory,
// and the driver's messages printed with their category.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "driver_library.h"
#include "values.h"

namespace zeloe::cli {

struct SessionOptions {
    std::string library;
    int32_t instance = 1;
    int32_t timeoutMs = 1500;
    bool quiet = false;        // hide the driver's messages
    bool allStations = false;  // start every station of the file, as a host does
    std::set<int> stations;    // else only these (none: every station)
    // Every driver message, besides printing it (for the MQTT bridge): its category, its format
    // (which names it in the driver's message catalogue) and its text.
    std::function<void(int category, const char* format, const std::string& text)> onMessage;
};

// The station file of an instance: zelOE01.int for instance 1.
std::string StationFileName(int32_t instance);

struct Definition {
    int32_t result, station, kindCode, elementIndex, outWordA, outWordB;
};

class HostSession {
  public:
    explicit HostSession(const SessionOptions& options);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    bool Ready() const { return library_.Loaded(); }
    const std::string& Error() const { return library_.Error(); }

    DriverInfo Info();
    int32_t Start(bool connect = true);
    int32_t Shutdown();
    int32_t Restart(int32_t station);
    Definition Define(const std::string& address, int32_t hostType, bool block = false,
                      int32_t blockLength = 0);
    int32_t Read(const std::string& address, int32_t station, int32_t hostType, ValueBuffer& value);
    int32_t ReadBlock(const std::string& address, int32_t station, int32_t hostType, uint16_t count,
                      ValueBuffer& value);
    int32_t Write(const std::string& address, int32_t station, int32_t hostType,
                  ValueBuffer& value);
    std::string StationAddress(int station) const;
    // Retries the driver reported ("Re-sending command") since the session began.
    int RetriesSeen() const { return retries_; }
    // Waits for a reply that timed out since the session began.
    int TimeoutsSeen() const { return timeouts_; }
    // The driver said at Start that it found no station file.
    bool StationFileMissing() const { return stationFileMissing_; }
    // Stations this session needs that its station file does not hold (known at Start).
    const std::set<int>& MissingStations() const { return missingStations_; }
    // Messages the driver has given so far.
    int MessagesSeen() const { return messages_; }
    const SessionOptions& Options() const { return options_; }

  private:
    int32_t Call(int32_t command, void* params);
    int32_t Access(int32_t command, const std::string& address, int32_t station, int32_t hostType,
                   uint32_t count, ValueBuffer& value);
    static void PrintMessage(void* context, int category, const char* format, const char* text);

    SessionOptions options_;
    DriverLibrary library_;
    std::vector<uint8_t> block_;
    bool started_ = false;
    bool stationFileMissing_ = false;
    std::set<int> missingStations_;
    int retries_ = 0;
    int timeouts_ = 0;
    int messages_ = 0;
};

}  // namespace zeloe::cli
