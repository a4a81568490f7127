// Learning a plant from a capture: every gate the capture saw, with its kind from the command
// and its last value from the controller's reply, as a plant file the simulator takes.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "capture.h"

namespace zeloe::sim {

// Writes the plant file; returns notes on what could not be learnt (one line each).
std::vector<std::string> LearnPlant(const std::vector<tools::CaptureEvent>& events,
                                    const std::string& source, std::ostream& plantFile);

}  // namespace zeloe::sim
