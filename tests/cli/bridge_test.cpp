// The MQTT bridge's own rules, without a broker: what a write request may carry for each kind of
// gate, how values become JSON, which topics are refused, and when a station is demoted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gate/kinds.h"
#include "payload.h"
#include "station_health.h"

namespace zeloe::cli::bridge {
namespace {

TEST(BridgeWrite, PayloadsByGateType) {
    const struct {
        int32_t hostType;
        std::string payload;
        std::string value;  // the value as reported, in JSON; empty: refused
        std::string why;    // part of the refusal
    } cases[] = {
        {HostInteger, "1500", "1500", ""},
        {HostInteger, " -7 ", "-7", ""},
        {HostInteger, "5.0", "5", ""},
        {HostInteger, "\"42\"", "42", ""},
        {HostInteger, "2147483647", "2147483647", ""},
        {HostInteger, "-2147483648", "-2147483648", ""},
        {HostInteger, "2147483648", "", "outside the 32-bit range"},
        {HostInteger, "1e10", "", "outside the 32-bit range"},
        {HostInteger, "18446744073709551615", "", "outside the 32-bit range"},
        {HostInteger, "1.5", "", "not a value for an integer gate"},
        {HostInteger, "true", "", "not a value for an integer gate"},
        {HostInteger, "null", "", "not a value for an integer gate"},
        {HostInteger, "[1]", "", "not a value for an integer gate"},
        {HostInteger, "fast", "", "not a 32-bit integer"},
        {HostFloat, "21.5", "21.5", ""},
        {HostFloat, "0.1", "0.1", ""},
        {HostFloat, "\"-3.25\"", "-3.25", ""},
        {HostFloat, "1e39", "", "outside the range of a float"},
        {HostFloat, "nan", "", "not a number"},
        {HostFloat, "{\"value\": 1}", "", "not a value for a float gate"},
        {HostOnOff, "true", "true", ""},
        {HostOnOff, "0", "false", ""},
        {HostOnOff, "on", "true", ""},
        {HostOnOff, "\"off\"", "false", ""},
        {HostOnOff, "2", "", "not a value for an on/off gate"},
        {HostText, "hello", "\"hello\"", ""},
        {HostText, "\"caf\xc3\xa9\"", "\"caf\xc3\xa9\"", ""},
        {HostText, "42", "\"42\"", ""},
        {HostText, "\"a\\u2603\"", "", "beyond Latin-1"},
        {HostText, "\xff", "", "beyond Latin-1"},
        {HostText, "a\nb", "", "carriage return or line feed"},
        {HostText, "\"a\\u0000b\"", "", "zero byte"},
        {HostText, std::string(80, 'x'), "\"" + std::string(80, 'x') + "\"", ""},
        {HostText, std::string(81, 'x'), "", "a text of 81 characters"},
        {HostInteger, std::string(1025, '1'), "", "a payload of 1025 bytes"},
        {HostStatusWord, "1", "", "a status gate cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.hostType) + " " + c.payload.substr(0, 40));
        const auto parsed = ParseWritePayload(c.hostType, c.payload);
        if (c.value.empty()) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_NE(std::get<std::string>(parsed).find(c.why), std::string::npos)
                << std::get<std::string>(parsed);
        } else {
            ASSERT_TRUE(std::holds_alternative<WriteValue>(parsed))
                << std::get<std::string>(parsed);
            EXPECT_EQ(std::get<WriteValue>(parsed).value.dump(), c.value);
        }
    }
}

TEST(BridgeWrite, BytesForTheDriverAreTheValue) {
    auto bytes = [](int32_t type, const std::string& payload) {
        return std::get<WriteValue>(ParseWritePayload(type, payload)).buffer;
    };
    int32_t integer;
    std::memcpy(&integer, bytes(HostInteger, "-7").data(), 4);
    EXPECT_EQ(integer, -7);
    float number;
    std::memcpy(&number, bytes(HostFloat, "0.1").data(), 4);
    EXPECT_EQ(number, 0.1f);
    uint16_t word;
    std::memcpy(&word, bytes(HostOnOff, "true").data() + 2, 2);
    EXPECT_EQ(word, 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes(HostText, "caf\xc3\xa9").data()), "caf\xe9");
}

TEST(BridgeValue, JsonByHostType) {
    ValueBuffer value{};
    auto state = [&](int32_t type) { return StateOfValue(type, value); };
    const float tenth = 0.1f;
    std::memcpy(value.data(), &tenth, 4);
    EXPECT_EQ(state(HostFloat).value.dump(), "0.1");  // not 0.10000000149011612
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(value.data(), &nan, 4);
    EXPECT_TRUE(state(HostFloat).value.is_null());
    EXPECT_EQ(state(HostFloat).error, "the value is not a number (NaN)");
    value.fill(0);
    std::memcpy(value.data(),
                "Gr\xfc\xdf"
                "e",
                5);
    EXPECT_EQ(state(HostText).value,
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    value.fill(0);
    value[2] = 2;
    EXPECT_EQ(state(HostOnOff).value, true);
    EXPECT_EQ(state(HostStatusWord).value, 2);

    GateState failed;
    failed.result = 2;
    failed.error = "no reply";
    EXPECT_EQ(ValuePayload(failed, "T"),
              R"({"value":null,"result":2,"error":"no reply","time":"T"})");
    EXPECT_EQ(MessagePayload(8, "ZELOE: \x84", "T"),
              "{\"category\":8,\"text\":\"ZELOE: \xc2\x84\",\"time\":\"T\"}");
}

TEST(BridgeValue, Latin1RoundTripsEveryByte) {
    std::string bytes;
    for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
    EXPECT_EQ(Utf8ToLatin1(Latin1ToUtf8(bytes)), bytes);
    EXPECT_FALSE(Utf8ToLatin1("\xc3"));          // cut short
    EXPECT_FALSE(Utf8ToLatin1("\xe2\x82\xac"));  // the euro sign: beyond Latin-1
}

TEST(BridgeTopics, LevelsAndPrefixes) {
    EXPECT_FALSE(TopicLevelProblem("001CSPEED"));
    for (const std::string bad : {"001C+X", "001C#X", "001C/X", "", "001C\x1b"})
        EXPECT_TRUE(TopicLevelProblem(bad)) << bad;
    EXPECT_FALSE(PrefixProblem("zeloe"));
    EXPECT_FALSE(PrefixProblem("plant/area 2/zeloe"));
    for (const std::string bad : {"", "/a", "a/", "a//b", "a/+", "#", "$SYS", "a\tb"})
        EXPECT_TRUE(PrefixProblem(bad)) << bad;
}

TEST(StationHealth, DemotedAfterThreeSilentCyclesAndBackAfterAProbe) {
    StationHealth health(30000);
    int64_t now = 0;
    // Station 1 answers; station 2 is silent. One reply of station 2 starts its count anew.
    auto cycle = [&](bool twoReplies) {
        health.BeginCycle();
        for (int gate = 0; gate < 2; ++gate) {
            if (health.Before(1, now) == Plan::kRead) health.After(1, true, now);
            const Plan plan = health.Before(2, now);
            if (plan == Plan::kRead || plan == Plan::kProbe)
                health.After(2, twoReplies && gate == 1, now);
        }
        now += 1000;
        return health.EndCycle(now);
    };
    EXPECT_EQ(cycle(false), 0);
    EXPECT_EQ(cycle(true), 0);  // a reply: the count starts again
    EXPECT_EQ(cycle(false), 0);
    EXPECT_EQ(cycle(false), 0);
    EXPECT_EQ(cycle(false), 1);
    EXPECT_TRUE(health.Demoted(2));
    EXPECT_FALSE(health.Demoted(1));

    EXPECT_EQ(health.Before(2, now + 29000), Plan::kSkipDemoted);
    now += 30000;
    EXPECT_EQ(health.Before(2, now), Plan::kProbe);
    EXPECT_EQ(health.Before(2, now), Plan::kSkipDemoted);  // one probe, not one per gate
    health.After(2, false, now);                           // the probe failed: demoted again
    EXPECT_EQ(health.Before(2, now + 29999), Plan::kSkipDemoted);
    EXPECT_EQ(health.Before(2, now + 30000), Plan::kProbe);
    health.After(2, true, now + 30000);
    EXPECT_FALSE(health.Demoted(2));
    EXPECT_EQ(health.Before(2, now + 30000), Plan::kRead);
}

}  // namespace
}  // namespace zeloe::cli::bridge
