// `zeloe poll`: a gate list read again and again, as a live table, with reply statistics and
// rows for a spreadsheet.
#pragma once

#include <atomic>
#include <string>

#include "gate_list.h"
#include "host_session.h"

namespace zeloe::cli {

struct PollOptions {
    std::string gateList;
    int intervalMs = 1000;
    int cycles = 0;  // 0: until Ctrl-C
    bool stats = false;
    std::string csvFile;
    bool localTime = false;  // CSV times in local time, the offset in the header
    char separator = ',';
    bool decimalComma = false;  // floats in the CSV as 21,5
};

// Polls until the cycles are done or `stop` is set (then after the read under way).
int Poll(HostSession& session, const std::vector<GateEntry>& gates, const PollOptions& poll,
         const std::atomic<bool>& stop);

}  // namespace zeloe::cli
