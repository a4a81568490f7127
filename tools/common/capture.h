// Capture files: what `zeloe tap --log` writes and `zeloe-sim --replay` and `--learn` read.
// One JSON object per line (JSON lines), one event each; docs/simulator.md describes the format.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zeloe::tools {

struct CaptureEvent {
    enum Kind { kConnect, kRefused, kCommand, kReply, kClosed };
    Kind kind = kCommand;
    double t = 0;            // seconds since the tap started
    int connection = 0;      // the tap's number for the host's connection
    std::string listen;      // where the host connected: the tap's address
    std::string controller;  // where the tap relayed to
    std::string bytes;       // kCommand, kReply: exactly what passed
    double replyMs = -1;     // kReply: time since the last command on the connection
    std::string by;          // kClosed: "host" or "controller"
    bool reset = false;      // kClosed: the connection was reset, not closed
    std::string why;         // kRefused: why the controller could not be reached
};

// One line of a capture file (without the line end).
std::string CaptureLine(const CaptureEvent& event);

// The events of a capture file in their order; an error text naming the file and line when a
// line is not JSON or lacks a field that replay and learn need.
std::optional<std::string> ReadCapture(const std::string& path, std::vector<CaptureEvent>& events);

// The same, one event at a time, without keeping them: for captures of millions of events. An
// empty capture is an error unless `emptyIsFine` (a tap that relayed nothing).
std::optional<std::string> ForEachCaptureEvent(
    const std::string& path, const std::function<void(const CaptureEvent& event)>& take,
    bool emptyIsFine = false);

}  // namespace zeloe::tools
