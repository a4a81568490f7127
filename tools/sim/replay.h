// Replay of a capture: each station answers each command with the reply bytes captured for
// it, in the captured order and after the captured reply time; it closes or stays silent where
// the capture shows that. A command the capture does not hold is a departure.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"

namespace zeloe::sim {

// One thing a station does after a command: bytes after a pause, or a close.
struct ReplayStep {
    int afterMs = 0;  // counted from the command
    std::string bytes;
    bool close = false;
    bool reset = false;
};

class Replay {
  public:
    // Takes the capture apart per station; an error text when it holds nothing to replay.
    std::optional<std::string> Load(const std::vector<tools::CaptureEvent>& events);

    // The stations of the capture: the addresses the host reached through the tap.
    std::vector<std::string> Stations() const;

    // Whether the next connection to the station is taken, as it was in the capture (false:
    // the controller could not be reached then, so the connection is closed at once).
    bool Accepts(const std::string& station);

    // The captured answer to `command` at `station`, taken from the capture; nothing when the
    // command departs from it (it is then counted).
    std::optional<std::vector<ReplayStep>> Answer(const std::string& station,
                                                  const std::string& command);

    int Answered() const { return answered_; }
    int Departures() const { return departures_; }
    int Skipped() const { return skipped_; }
    int Left() const;  // captured exchanges never asked for

  private:
    struct Exchange {
        double t = 0;
        std::string command;
        std::vector<ReplayStep> steps;
    };
    struct Script {
        std::vector<Exchange> exchanges;
        size_t cursor = 0;
        std::deque<bool> connections;  // true: taken; false: closed at once
    };
    std::map<std::string, Script> stations_;
    int answered_ = 0, departures_ = 0, skipped_ = 0;
};

}  // namespace zeloe::sim
