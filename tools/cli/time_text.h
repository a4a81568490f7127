// Times as the tools write them: UTC in ISO 8601 with milliseconds, or local time as
// spreadsheets read it.
#pragma once

#include <string>

namespace zeloe::cli {

// Now, in UTC ("2026-12-12T14:15:10.123Z") or local time ("2026-12-12 15:15:10.123").
std::string Timestamp(bool local = false);

// The local time's offset from UTC now, "+01:00".
std::string UtcOffset();

}  // namespace zeloe::cli
