// The controller's side of the command language: takes complete commands out of the bytes a
// connection received and answers each one, framed as status byte, one byte, payload.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plant.h"

namespace zeloe::sim {

std::string Framed(uint8_t status, const std::string& payload);

// The longest line a controller takes: a command's first line, or the text line of a $IN.
constexpr size_t kMaxCommandLine = 4096;

// Moves one complete command (including its trailing raw or text part) from `input` to
// `command`; false while the command is not complete yet.
bool TakeCommand(std::string& input, std::string& command);

// True when what is waiting in `input` (no complete command) already holds a line longer than
// kMaxCommandLine: no command can come of it.
bool CommandTooLong(const std::string& input);

// The commands of the controller language that the driver sends.
enum class CommandKind {
    kPowerUpClear,
    kReadInteger,
    kReadFloat,
    kReadTimer,
    kReadString,
    kReadIntegerElement,
    kReadFloatElement,
    kReadStringElement,
    kReadEvent,
    kReadDigitalUnit,
    kReadAnalogUnit,
    kReadPidLoop,
    kReadPoint,
    kWritePoint,
    kWriteTimer,
    kWriteVariable,
    kWriteString,
    kWriteStringElement,
    kWriteElement,
    kReadRange,
};

// A command taken apart: its kind, the variable parts of its first line in order (names,
// indexes, values) and what follows the first line (a point record or a text line).
struct ParsedCommand {
    CommandKind kind;
    std::vector<std::string> parts;
    std::string rest;
};

// The command's kind and parts; nothing for a command the controller does not know.
std::optional<ParsedCommand> ParseCommand(const std::string& command);

// Executes one command against the station and returns the reply bytes.
std::string Execute(Station& station, const std::string& command);

}  // namespace zeloe::sim
