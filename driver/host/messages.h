// The host's message function. TOLMAR.DLL exports it; every diagnostic of the driver goes
// through it, as an entry of the message catalogue.
#pragma once

#include "host/message_catalogue.h"

extern "C" int err(int category, const char* format, ...);

namespace zeloe {

// Reports a catalogue message with its arguments; their number is checked against the format
// when the driver is built.
template <const MessageEntry& Entry, typename... Args>
inline void Report(Args... args) {
    static_assert(FormatArguments(Entry.format) == sizeof...(Args),
                  "the arguments do not match the message's format");
    err(Entry.category, Entry.format, args...);
}

// Reports a message chosen at run time from a table whose entries take no arguments (the table
// checks that when the driver is built).
inline void ReportWithoutArguments(const MessageEntry& entry) {
    err(entry.category, entry.format);
}

}  // namespace zeloe
