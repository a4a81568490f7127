// Every message the driver gives, with its category and its exact format: the host's log
// filters key on these texts, docs/messages.md explains each one (a test holds the two to each
// other), and the tools recognise a message by its entry, never by a retyped text. Blanks at
// the start or end and the spelling are the host's: keep them byte for byte.
#pragma once

namespace zeloe {

constexpr int kCategoryInfo = 8;
constexpr int kCategoryAlarm = 32;

struct MessageEntry {
    int category;
    const char* format;  // printf style
};

namespace msg {

// Start-up and the station file.
inline constexpr MessageEntry kInitFileNotFound{kCategoryAlarm,
                                                "ZelOE: Init File %s not found !!! "};
inline constexpr MessageEntry kIllegalStationLine{
    kCategoryAlarm, "ZelOE: Illegat Plc Address in %s file (valid 1..255)"};
inline constexpr MessageEntry kNoTcpIp{kCategoryAlarm, "ZelOE: Can not init TCP/IP session !!!"};

// Connections.
inline constexpr MessageEntry kNoSocket{kCategoryAlarm, "ZelOE : Fail to Open Socket for Gateway"};
inline constexpr MessageEntry kFailToConnect{kCategoryAlarm, " ZELOE: Fail To connect"};
inline constexpr MessageEntry kSocketConnect{kCategoryInfo, "ZELOE: Socket connect"};
inline constexpr MessageEntry kConnectSuccess{kCategoryAlarm,
                                              "ZelOE: Connect to PLC %.2d (%s) success !"};
inline constexpr MessageEntry kConnectFailed{kCategoryAlarm,
                                             "ZelOE: Fail to Connect to PLC %.2d (%s),"};
inline constexpr MessageEntry kColdStartClearFailed{
    kCategoryInfo, "ZELOE:Cold Start Powerup Msg to PLC %d failed!"};
inline constexpr MessageEntry kWarmStartClearFailed{
    kCategoryInfo, "ZELOE:Warm Start Powerup Msg to PLC %d failed!"};
inline constexpr MessageEntry kClearUnanswered{kCategoryInfo,
                                               "ZELOE:Failed to send Powerup Clear to controller"};
inline constexpr MessageEntry kDisconnectFailed{kCategoryInfo, "DisConnect PLC %.2d Failed(%d)"};
inline constexpr MessageEntry kReconnecting{kCategoryAlarm,
                                            "ZelOE: Reconnecting PLC %.2d, TcpIp address %s"};
inline constexpr MessageEntry kDisconnect{kCategoryAlarm, "ZelOE: Disconnect PLC %.2d (%s)"};

// One command and its reply.
inline constexpr MessageEntry kSendFailed{kCategoryInfo, "ZelOE: Fail to send String to PLC"};
inline constexpr MessageEntry kNoReplyInTime{kCategoryInfo,
                                             "ZelOE:Socket Select Failed! (RecvStr)"};
inline constexpr MessageEntry kReceiveFailed{kCategoryInfo, "ZelOE: Receive String Failed!"};
inline constexpr MessageEntry kAttemptWithoutReply{
    kCategoryAlarm, "ZELOE:Failed to send Command to the Controller "};
inline constexpr MessageEntry kRetry{kCategoryInfo,
                                     "ZELOE:Re-sending command to Controller,Retry %d"};
inline constexpr MessageEntry kControllerError{kCategoryInfo, "ZELOE: %s"};
inline constexpr MessageEntry kGateNotDefined{kCategoryInfo,
                                              "ZELOE:Gate%s not defined in Opto Controller!"};
inline constexpr MessageEntry kBlockFailed{kCategoryInfo,
                                           "ZELOE:Failed to read Block of Table Data. Gate = %s"};

// Gate definition.
inline constexpr MessageEntry kIllegalAddress{kCategoryAlarm,
                                              "ZELOE: Illegal PLC Address in Gate %s ."};
inline constexpr MessageEntry kIllegalIndex{kCategoryAlarm,
                                            "ZELOE: Gate %s:Illegal index entered."};
inline constexpr MessageEntry kTooManyTables{kCategoryAlarm,
                                             "ZELOE: Error. more than 1000 Tables defined"};
inline constexpr MessageEntry kIllegalGateType{kCategoryAlarm,
                                               "ZELOE: Gate %s:Illegal Gate Type entered."};

// Reads and writes.
inline constexpr MessageEntry kReadFailed{kCategoryAlarm,
                                          "ZELOE: Failed to read data from PLC %d!"};
inline constexpr MessageEntry kBlockReadFailed{kCategoryAlarm,
                                               "ZELOE: Failed to read data block from PLC %d!"};
inline constexpr MessageEntry kWriteFailed{kCategoryAlarm,
                                           "ZELOE: Failed to write data to PLC %d!"};
inline constexpr MessageEntry kWriteRefused{kCategoryInfo,
                                            "ZELOE: Failed to write data to PLC. Gate= %s."};
inline constexpr MessageEntry kWriteError{kCategoryInfo, "ZELOE: Error: %s ."};
inline constexpr MessageEntry kWriteReadOnly{
    kCategoryAlarm, "ZELOE: Error. Writing to a read-only type! Gate: ' %s '"};
inline constexpr MessageEntry kPointUnitNotConfigured{
    kCategoryInfo, "ZELOE:Can't read IO Data.IO unit not configured!"};
inline constexpr MessageEntry kPointNotEnabled{kCategoryInfo,
                                               "ZELOE : Info. I/O point %s not enabled"};
inline constexpr MessageEntry kStatusNotEnabled{kCategoryInfo,
                                                "ZELOE:Info. I/O point %s not enabled"};
inline constexpr MessageEntry kUnitNotConfigured{
    kCategoryInfo, "ZELOE:Can't read IO Status. Unit not configured!"};
inline constexpr MessageEntry kLoopNotConfigured{
    kCategoryInfo, "ZELOE:Can't read PID Status. Unit not configured!"};
inline constexpr MessageEntry kTextTooLong{
    kCategoryInfo, "ZELOE:Gate %s:String longer than 80 characters, trunctuating."};
inline constexpr MessageEntry kReplyTooShort{kCategoryInfo,
                                             "ZELOE:Reply too short for Gate %s, value not taken!"};

}  // namespace msg

// The whole catalogue, for the tests and tools that look a message up.
inline constexpr const MessageEntry* kMessageCatalogue[] = {
    &msg::kInitFileNotFound,
    &msg::kIllegalStationLine,
    &msg::kNoTcpIp,
    &msg::kNoSocket,
    &msg::kFailToConnect,
    &msg::kSocketConnect,
    &msg::kConnectSuccess,
    &msg::kConnectFailed,
    &msg::kColdStartClearFailed,
    &msg::kWarmStartClearFailed,
    &msg::kClearUnanswered,
    &msg::kDisconnectFailed,
    &msg::kReconnecting,
    &msg::kDisconnect,
    &msg::kSendFailed,
    &msg::kNoReplyInTime,
    &msg::kReceiveFailed,
    &msg::kAttemptWithoutReply,
    &msg::kRetry,
    &msg::kControllerError,
    &msg::kGateNotDefined,
    &msg::kBlockFailed,
    &msg::kIllegalAddress,
    &msg::kIllegalIndex,
    &msg::kTooManyTables,
    &msg::kIllegalGateType,
    &msg::kReadFailed,
    &msg::kBlockReadFailed,
    &msg::kWriteFailed,
    &msg::kWriteRefused,
    &msg::kWriteError,
    &msg::kWriteReadOnly,
    &msg::kPointUnitNotConfigured,
    &msg::kPointNotEnabled,
    &msg::kStatusNotEnabled,
    &msg::kUnitNotConfigured,
    &msg::kLoopNotConfigured,
    &msg::kTextTooLong,
    &msg::kReplyTooShort,
};

// The number of conversions in a format ("%%" is none): what a report must pass.
consteval int FormatArguments(const char* format) {
    int count = 0;
    for (; *format != 0; ++format) {
        if (*format != '%') continue;
        if (format[1] == '%') {
            ++format;
        } else {
            ++count;
        }
    }
    return count;
}

// True when `format` is the entry's: how the tools, which see the format beside the text,
// tell a message by its catalogue entry.
inline bool IsMessage(const char* format, const MessageEntry& entry) {
    const char* a = format;
    const char* b = entry.format;
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

}  // namespace zeloe
