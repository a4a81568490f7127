// A gate list for `poll` and `bridge`: one gate address per line, optionally followed by a host
// data type and the word rw (the bridge may write the gate); '#' starts a comment. Files saved
// by Windows editors are read too: UTF-8 with a byte-order mark, and UTF-16.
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
