// A gate list for `poll` and `bridge`: one gate address per line, optionally followed by a host
// data type, the word rw (the bridge may write the gate) and keys for the bridge: name=, unit=,
// deadband=, every= and device=; '#' starts a comment. Files saved by Windows editors are read
// too: UTF-8 with a byte-order mark, and UTF-16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zeloe::cli {

struct GateEntry {
    std::string address;
    int32_t hostType = 0;
    bool writable = false;  // "rw"
    int line = 0;           // where the list names it
    std::string name;       // name=: the bridge's topic level(s) and metric name; else the address
    std::string unit;       // unit=: said with the value (Sparkplug: a property)
    double deadband = -1;   // deadband=: a number is published when it moved by more; -1: any
    int64_t everyMs = 0;    // every=: read this gate only this often; 0: every cycle
    std::string device;     // device=: the Sparkplug device name of the gate's station

    const std::string& Name() const { return name.empty() ? address : name; }
};

// The largest gate list read: a plant's thousands of gates fit many times over.
constexpr size_t kMaxGateListBytes = 1 << 20;

// The entries, or an error text naming the file and line. A list without a gate is an error.
std::optional<std::string> ReadGateList(const std::string& path, std::vector<GateEntry>& gates);

// The text of a file as Windows editors save it: a UTF-8 byte-order mark is dropped, UTF-16
// (with its mark, as PowerShell writes it) becomes single bytes; characters beyond ASCII
// become '?'.
std::string PlainText(const std::string& content);

}  // namespace zeloe::cli
