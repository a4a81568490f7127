// Gate kinds: one row per type letter with everything the driver, the command-line host and the
// simulator know of it (its host data type, the commands that read and write it, how its value
// is carried). Adding a kind is one row here and, when its value is carried in a new way, one
// codec with its cases in the decoder and the write formatter (the compiler names them).
#pragma once

#include <cstdint>

#include "host/message_catalogue.h"

namespace zeloe {

enum GateKind : uint8_t {
    kNoGate = 0,
    DigitalPoint = 1,
    AnalogPoint = 2,
    IntegerVariable = 3,
    FloatVariable = 4,
    StringVariable = 5,
    IntegerTable = 6,
    FloatTable = 7,
    StringTable = 8,
    TimerVariable = 9,
    DigitalUnitStatus = 10,
    AnalogUnitStatus = 11,
    PidLoopStatus = 12,
    EventReactionStatus = 13,
};

enum HostDataType : int32_t {
    HostStatusWord = 0,
    HostFloat = 3,
    HostInteger = 4,
    HostOnOff = 6,
    HostText = 7,
};

// How a kind's value travels between the controller's reply (or the command that writes it)
// and the host's value buffer.
enum class ValueCodec : uint8_t {
    kPointState,   // bit 2 of a point record's byte 3, as a 16-bit on/off word
    kPointAnalog,  // a point record's analog value, as a float
    kInteger,      // a decimal text, as a 32-bit integer
    kFloat,        // a number text, as a float
    kText,         // a text of at most 80 characters
    kStatusFlags,  // two flags (not configured, enabled), as the status word 2, 1 or 0
    kEventState,   // payload byte 7 (255: on), as a 16-bit on/off word
};

// Command shapes: the command's bytes with fields in angle brackets, which no command holds
// otherwise. <n> the gate name (at most 28 characters), <t> the table name (at most 24), <i>
// the element index, <v> the value as text, <x> the host's text, <e> and <s> the end and start
// of a range.
struct CommandField {
    char code;
    int maxLength;  // characters the field can take at most
};
inline constexpr CommandField kCommandFields[] = {
    {'n', 28}, {'t', 24}, {'i', 5}, {'v', 23}, {'x', 80}, {'e', 5}, {'s', 5},
};

inline constexpr char kPointReadShape[] = "~<n> PT32@\r";
inline constexpr char kPointWriteShape[] = "~<n> PT32!\r";  // the 20 record bytes follow
inline constexpr char kRangeReadShape[] = "<e> <s> }<t> TRange.\r";

struct GateKindInfo {
    char letter;  // upper case
    GateKind kind;
    HostDataType hostType;  // the one host data type the letter pairs with
    const char* name;       // for people: "integer variable"
    ValueCodec codec;
    const char* readShape;
    const char* writeShape;  // empty: the kind cannot be written
    bool table;              // the address ends in four index digits
    bool blockRead;          // a block gate of it reads a run of elements in one command
    // A status kind's report when the controller says its unit or loop is not configured.
    const MessageEntry* notConfigured;
};

// The kinds in the order of their letters, A to M.
inline constexpr GateKindInfo kGateKinds[] = {
    {'A', DigitalPoint, HostOnOff, "digital point", ValueCodec::kPointState, kPointReadShape,
     kPointWriteShape, false, false, nullptr},
    {'B', AnalogPoint, HostFloat, "analog point", ValueCodec::kPointAnalog, kPointReadShape,
     kPointWriteShape, false, false, nullptr},
    {'C', IntegerVariable, HostInteger, "integer variable", ValueCodec::kInteger, "^<n> @@ .\r",
     "<v> ^<n> @!\r", false, false, nullptr},
    {'D', FloatVariable, HostFloat, "float variable", ValueCodec::kFloat, "^<n> @@ F.\r",
     "<v> ^<n> @!\r", false, false, nullptr},
    {'E', StringVariable, HostText, "string variable", ValueCodec::kText, "*<n> PRINT$\r",
     "*<n> $IN\r<x>\r", false, false, nullptr},
    {'F', TimerVariable, HostFloat, "timer", ValueCodec::kFloat, "^<n> T@@F F.\r",
     "<v> ^<n> F@!T\r", false, false, nullptr},
    {'G', IntegerTable, HostInteger, "integer table", ValueCodec::kInteger, "<i> }<t> TABLE@ .\r",
     "<v> <i> }<t> TABLE!\r", true, true, nullptr},
    {'H', FloatTable, HostFloat, "float table", ValueCodec::kFloat, "<i> }<t> TABLE@ F.\r",
     "<v> <i> }<t> TABLE!\r", true, true, nullptr},
    // Like the string variable write: the table reference on the first line, the text on a
    // line of its own.
    {'I', StringTable, HostText, "string table", ValueCodec::kText, "<i> {<t> $TABLE@ PRINT$\r",
     "<i> {<t> $IN $TABLE!\r<x>\r", true, false, nullptr},
    {'J', DigitalUnitStatus, HostStatusWord, "digital unit status", ValueCodec::kStatusFlags,
     "%<n> DB@\r", "", false, false, &msg::kUnitNotConfigured},
    {'K', AnalogUnitStatus, HostStatusWord, "analog unit status", ValueCodec::kStatusFlags,
     "%<n> AB@\r", "", false, false, &msg::kUnitNotConfigured},
    {'L', PidLoopStatus, HostStatusWord, "PID loop status", ValueCodec::kStatusFlags, "|<n> PID@\r",
     "", false, false, &msg::kLoopNotConfigured},
    {'M', EventReactionStatus, HostOnOff, "event/reaction status", ValueCodec::kEventState,
     "%~<n> E/R@\r", "", false, false, nullptr},
};

inline constexpr int kGateKindCount = sizeof kGateKinds / sizeof kGateKinds[0];
inline constexpr char kFirstGateLetter = kGateKinds[0].letter;
inline constexpr char kLastGateLetter = kGateKinds[kGateKindCount - 1].letter;

// The rows are in letter order, so that a letter indexes its row, with every kind once; a status
// kind's not-configured report takes no arguments.
consteval bool KindsAreWellFormed() {
    for (int i = 0; i < kGateKindCount; ++i) {
        const GateKindInfo& row = kGateKinds[i];
        if (row.letter != kFirstGateLetter + i || row.kind == kNoGate || row.kind > kGateKindCount)
            return false;
        for (int j = 0; j < i; ++j)
            if (kGateKinds[j].kind == row.kind) return false;
        if (row.codec == ValueCodec::kStatusFlags &&
            FormatArguments(row.notConfigured->format) != 0)
            return false;
    }
    return true;
}
static_assert(KindsAreWellFormed(), "one row per letter, in order, every kind once");

// The row of each kind number (the numbers the host sees are not in letter order).
struct KindRows {
    unsigned char row[kGateKindCount + 1];
};
consteval KindRows MakeKindRows() {
    KindRows rows{};
    for (int i = 0; i < kGateKindCount; ++i)
        rows.row[kGateKinds[i].kind] = static_cast<unsigned char>(i);
    return rows;
}
inline constexpr KindRows kKindRows = MakeKindRows();

// Codes 97..127 are lowered by 32 (a..z become A..Z); every other code stays as it is.
inline uint8_t FoldTypeLetter(uint8_t code) {
    return code >= 97 && code <= 127 ? static_cast<uint8_t>(code - 32) : code;
}

// The row of a type letter in either case, or nullptr.
inline const GateKindInfo* FindGateLetter(uint8_t letter) {
    const uint8_t folded = FoldTypeLetter(letter);
    return folded >= kFirstGateLetter && folded <= kLastGateLetter
               ? &kGateKinds[folded - kFirstGateLetter]
               : nullptr;
}

// The row of a kind; kNoGate has none.
inline const GateKindInfo& KindInfo(GateKind kind) {
    return kGateKinds[kKindRows.row[kind]];
}

// The gate kind of a folded type letter with a host data type, or kNoGate.
inline GateKind ClassifyGate(uint8_t foldedLetter, int32_t hostType) {
    if (foldedLetter < kFirstGateLetter || foldedLetter > kLastGateLetter) return kNoGate;
    const GateKindInfo& row = kGateKinds[foldedLetter - kFirstGateLetter];
    return row.hostType == hostType ? row.kind : kNoGate;
}

inline bool IsTableKind(GateKind kind) {
    return kind != kNoGate && KindInfo(kind).table;
}

inline bool IsWritableKind(GateKind kind) {
    return kind != kNoGate && KindInfo(kind).writeShape[0] != 0;
}

// The most characters a command of `shape` can take, fields at their longest.
consteval int MaxCommandLength(const char* shape) {
    int length = 0;
    for (; *shape != 0; ++shape) {
        if (*shape != '<') {
            ++length;
            continue;
        }
        for (const CommandField& field : kCommandFields)
            if (field.code == shape[1]) length += field.maxLength;
        shape += 2;  // the code and '>'
    }
    return length;
}

// The longest command any kind formats, raw record bytes of a point write included.
consteval int LongestCommand() {
    int longest = MaxCommandLength(kRangeReadShape);
    for (const GateKindInfo& row : kGateKinds) {
        if (MaxCommandLength(row.readShape) > longest) longest = MaxCommandLength(row.readShape);
        const int write =
            MaxCommandLength(row.writeShape) +
            (row.codec == ValueCodec::kPointState || row.codec == ValueCodec::kPointAnalog ? 20
                                                                                           : 0);
        if (write > longest) longest = write;
    }
    return longest;
}

}  // namespace zeloe
