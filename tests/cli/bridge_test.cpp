// The MQTT bridge's own rules, without a broker: what a write request may carry for each kind of
// gate, how values become JSON, which topics are refused, and when a station is demoted.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gate/kinds.h"
#include "message_filter.h"
#include "payload.h"
#include "sparkplug_payload.h"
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

    // A stale value: the last good one, with when it was read.
    GateState stale;
    stale.result = 2;
    stale.value = 1200;
    stale.quality = Quality::kStale;
    stale.error = "no reply";
    stale.goodTime = "G";
    EXPECT_EQ(
        ValuePayload(stale, "T"),
        R"({"value":1200,"result":2,"quality":"stale","error":"no reply","time":"T","good_time":"G"})");
    GateState bad;
    bad.result = 1;
    bad.quality = Quality::kBad;
    bad.error = "ZELOE: ^X definition unknown";
    EXPECT_EQ(
        ValuePayload(bad, "T"),
        R"({"value":null,"result":1,"quality":"bad","error":"ZELOE: ^X definition unknown","time":"T","good_time":null})");
    EXPECT_EQ(MessagePayload(8, "ZELOE: \x84", "T"),
              "{\"category\":8,\"text\":\"ZELOE: \xc2\x84\",\"time\":\"T\"}");
    EXPECT_EQ(MessagePayload(8, "ZELOE: x", "T", 12, true),
              R"({"category":8,"text":"ZELOE: x","time":"T","repeated":12,"ended":true})");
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

// A station that does not reply costs one read a cycle: its other gates are skipped. Three such
// cycles demote it; it is probed after the demotion time, then at pauses that double up to
// eight times that; a probe that replies brings it back. Its status follows the driver.
TEST(StationHealth, OneReadPerSilentCycleThenDemotedAndProbedAtGrowingPauses) {
    StationHealth health(30000);
    int64_t now = 0;
    // Three gates on each station; station 1 answers, station 2 as `outcome` says.
    auto cycle = [&](ReadOutcome outcome) {
        health.BeginCycle();
        int reads = 0;
        for (int gate = 0; gate < 3; ++gate) {
            if (health.Before(1, now) == Plan::kRead) health.After(1, ReadOutcome::kReplied, now);
            const Plan plan = health.Before(2, now);
            if (plan == Plan::kRead || plan == Plan::kProbe) {
                ++reads;
                health.After(2, outcome, now);
            }
        }
        now += 1000;
        if (outcome != ReadOutcome::kReplied) {
            EXPECT_LE(reads, 1) << "a silent station is read once a cycle";
        }
        return health.EndCycle(now);
    };
    EXPECT_TRUE(cycle(ReadOutcome::kNoReply).empty());
    EXPECT_EQ(health.Status(2), StationStatus::kNoReply);
    EXPECT_TRUE(cycle(ReadOutcome::kReplied).empty());  // a reply: the count starts again
    EXPECT_EQ(health.Status(2), StationStatus::kConnected);
    EXPECT_TRUE(cycle(ReadOutcome::kNoConnection).empty());
    EXPECT_EQ(health.Status(2), StationStatus::kNoConnection);
    EXPECT_TRUE(cycle(ReadOutcome::kNoReply).empty());
    EXPECT_EQ(cycle(ReadOutcome::kNoReply), std::vector<int>{2});
    EXPECT_TRUE(health.Demoted(2));
    EXPECT_EQ(health.Status(2), StationStatus::kDemoted);
    EXPECT_FALSE(health.Demoted(1));

    // Probes after 30 s, then 60, 120, 240 and 240 s: each failed probe doubles the pause.
    for (const int64_t pause : {30000, 60000, 120000, 240000, 240000}) {
        SCOPED_TRACE(pause);
        health.BeginCycle();
        EXPECT_EQ(health.Before(2, now + pause - 1), Plan::kSkipDemoted);
        now += pause;
        EXPECT_EQ(health.Before(2, now), Plan::kProbe);
        EXPECT_EQ(health.Before(2, now), Plan::kSkipDemoted);  // one probe, not one per gate
        health.After(2, ReadOutcome::kNoReply, now);
        EXPECT_EQ(health.Before(2, now), Plan::kSkipDemoted);  // not again in the cycle
    }
    health.BeginCycle();
    now += 240000;
    EXPECT_EQ(health.Before(2, now), Plan::kProbe);
    health.After(2, ReadOutcome::kReplied, now);
    EXPECT_FALSE(health.Demoted(2));
    EXPECT_EQ(health.Status(2), StationStatus::kConnected);
    EXPECT_EQ(health.Before(2, now), Plan::kRead);
}

// A gate's messages: published the first time, counted while they repeat, published with the
// count after the refresh time, and once more ("ended") when a read no longer gives them.
TEST(MessageFilter, OnceThenCountedThenEnded) {
    MessageFilter filter(60000);
    const std::vector<DriverText> failing = {{8, "ZELOE: ^X definition unknown"},
                                             {8, "ZELOE:Re-sending command to Controller,Retry 1"},
                                             {8, "ZELOE: ^X definition unknown"}};
    auto texts = [](const std::vector<ToPublish>& out) {
        std::vector<std::string> all;
        for (const auto& p : out)
            all.push_back(p.text + " " + std::to_string(p.repeated) + (p.ended ? " ended" : ""));
        return all;
    };
    EXPECT_EQ(texts(filter.Read("001CX", failing, 0)),
              (std::vector<std::string>{"ZELOE: ^X definition unknown 0",
                                        "ZELOE:Re-sending command to Controller,Retry 1 0"}));
    EXPECT_TRUE(filter.Read("001CX", failing, 1000).empty());
    EXPECT_TRUE(filter.Read("001CY", {}, 1000).empty());  // another gate: nothing of this one
    EXPECT_EQ(texts(filter.Read("001CX", failing, 60000)),
              (std::vector<std::string>{"ZELOE: ^X definition unknown 2",
                                        "ZELOE:Re-sending command to Controller,Retry 1 2"}));
    EXPECT_TRUE(filter.Read("001CX", failing, 61000).empty());
    EXPECT_EQ(texts(filter.Read("001CX", {}, 62000)),
              (std::vector<std::string>{"ZELOE: ^X definition unknown 1 ended",
                                        "ZELOE:Re-sending command to Controller,Retry 1 1 ended"}));
    // Gone for good: the next time it is new again.
    EXPECT_EQ(filter.Read("001CX", failing, 63000).size(), 2u);
}

// The value a write reports is what the controller holds after it: a float as the driver's
// seven-digit text reads back.
TEST(BridgeWrite, TheValueAsSent) {
    ValueBuffer buffer{};
    const float requested = 123.45678f;
    std::memcpy(buffer.data(), &requested, 4);
    EXPECT_EQ(SentValue(HostFloat, buffer).dump(), "123.4568");
    const int32_t whole = -7;
    std::memcpy(buffer.data(), &whole, 4);
    EXPECT_EQ(SentValue(HostInteger, buffer).dump(), "-7");
}

TEST(BridgeNames, NamesBecomeTopicLevels) {
    for (const std::string name : {"Line4/Speed", "a/b/c", "001CSPEED", "Tank 3/Level"})
        EXPECT_FALSE(NameProblem(name).has_value()) << name;
    const struct {
        std::string name, why;
    } cases[] = {
        {"Line+4", "holds +"},
        {"a/#", "holds #"},
        {"a//b", "an empty topic level"},
        {"/a", "an empty topic level"},
        {"a/", "an empty topic level"},
        {"status", "a topic of the bridge's own"},
        {"station/001", "a topic of the bridge's own"},
        {"bridge", "a topic of the bridge's own"},
        {"Line4/set", "ends in set"},
        {"Line4/write", "ends in write"},
        {"Gr\xc3\xbc\xc3\x9f", "beyond ASCII"},
    };
    for (const auto& c : cases) {
        const auto problem = NameProblem(c.name);
        ASSERT_TRUE(problem.has_value()) << c.name;
        EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
    }
}

// What the bridge encodes, decoded again: every type it uses, with the bits Sparkplug B
// gives them (an Int32 as its two's complement in int_value), properties and null values.
TEST(Sparkplug, PayloadsRoundTrip) {
    sparkplug::Payload payload;
    payload.timestamp = 1797146993021;
    payload.seq = 255;
    auto metric = [](std::string name, uint64_t alias, uint32_t type, sparkplug::Value value) {
        sparkplug::Metric m;
        m.name = std::move(name);
        m.alias = alias;
        m.timestamp = 1797146993000 + alias;
        m.datatype = type;
        m.value = std::move(value);
        return m;
    };
    payload.metrics = {
        metric("Line4/Speed", 1, sparkplug::kInt32, int64_t{-2147483648}),
        metric("SETPT", 2, sparkplug::kFloat, 21.5),
        metric("MSG", 3, sparkplug::kString,
               std::string("Gr\xc3\xbc\xc3\x9f"
                           "e")),
        metric("DOOR", 4, sparkplug::kBoolean, true),
        metric("bdSeq", 5, sparkplug::kInt64, int64_t{255}),
        metric("Cycle ms", 6, sparkplug::kDouble, 19.25),
        metric("Missing", 7, sparkplug::kFloat, std::monostate{}),
    };
    payload.metrics[0].properties = {{"engUnit", "rpm"}, {"address", "001CSPEED"}};
    const std::string bytes = sparkplug::Encode(payload);
    const auto back = sparkplug::Decode(bytes);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->timestamp, payload.timestamp);
    EXPECT_EQ(back->seq, payload.seq);
    ASSERT_EQ(back->metrics.size(), payload.metrics.size());
    for (size_t i = 0; i < payload.metrics.size(); ++i) {
        SCOPED_TRACE(payload.metrics[i].name);
        EXPECT_EQ(back->metrics[i].name, payload.metrics[i].name);
        EXPECT_EQ(back->metrics[i].alias, payload.metrics[i].alias);
        EXPECT_EQ(back->metrics[i].timestamp, payload.metrics[i].timestamp);
        EXPECT_EQ(back->metrics[i].datatype, payload.metrics[i].datatype);
        EXPECT_EQ(back->metrics[i].value, payload.metrics[i].value);
    }
    EXPECT_TRUE(back->metrics[6].isNull);
    EXPECT_EQ(back->metrics[0].properties, payload.metrics[0].properties);
    // An Int32 of -1 is the 32 bits 0xffffffff in the field (tag 10, varint), not a 64-bit -1.
    sparkplug::Payload one;
    one.metrics = {metric("", 1, sparkplug::kInt32, int64_t{-1})};
    one.metrics[0].timestamp.reset();
    const std::string encoded = sparkplug::Encode(one);
    EXPECT_NE(encoded.find("\x50\xff\xff\xff\xff\x0f", 0, 6), std::string::npos);
    // What is no payload is said so, never taken for one with no metrics.
    EXPECT_FALSE(sparkplug::Decode(std::string("\x12\xff\xff\xff", 4)).has_value());
}

}  // namespace
}  // namespace zeloe::cli::bridge
