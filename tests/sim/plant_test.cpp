// Plant files are checked, not guessed: every wrong type, range, key or fault is refused with
// the file, line and column, the key and why; faults from the command line likewise.
#include <gtest/gtest.h>

#include <limits>

#include "plant.h"
#include "support/work_dir.h"

namespace zeloe::sim {
namespace {

std::optional<std::string> Load(const std::string& text, Plant& plant) {
    testing::WorkDir work;
    work.Write("plant.toml", text);
    return LoadPlant((work.Path() / "plant.toml").string(), plant);
}

const std::string kStation = "[[station]]\naddress = \"127.0.0.5\"\n";

TEST(PlantFile, RefusesWhatIsNotThere) {
    const struct {
        std::string text;
        std::string where;  // "line:column: key" at the start of what follows the file name
        std::string why;
    } cases[] = {
        {kStation + "[station.integers]\nSPEED = \"fast\"\n", ":4:9: station 1 integers.SPEED",
         "\"fast\" is not an integer"},
        {kStation + "[station.integers]\nI = 1.5\n", ":4:5: station 1 integers.I",
         "not an integer"},
        {kStation + "[station.strings]\nS = 42\n", ":4:5: station 1 strings.S",
         "not a text in quotes"},
        {kStation + "power_up = \"yes\"\n", ":3:12: station 1 power_up", "not true or false"},
        {kStation + "[station.integers]\nN = 99999999999\n", ":4:5: station 1 integers.N",
         "outside the 32-bit range"},
        {kStation + "[station.floats]\nF = 1e300\n", ":4:5: station 1 floats.F",
         "outside the range of a float"},
        {kStation + "[station.floats]\nF = 3.4028236e38\n", ":4:5: station 1 floats.F",
         "outside the range of a float"},
        {"[[station]]\nadress = \"127.0.0.5\"\n", ":2:10: adress", "unknown key"},
        {kStation + "[station.integrs]\nX = 1\n", ":3:1: integrs", "unknown key"},
        {kStation + "[station.faults]\nsilnt = true\n", ":4:9: station 1 faults.silnt",
         "unknown fault"},
        {kStation + "[station.faults]\nexplode = true\n", "station 1 faults.explode",
         "unknown fault"},
        {kStation + "[station.faults]\ndelay-ms = 5\n", "station 1 faults.delay-ms",
         "unknown fault"},
        {kStation + "[station.faults]\ndelay_ms = -500\n", "station 1 faults.delay_ms",
         "-500 is outside 0..600000"},
        {kStation + "[station.faults]\nclose_after = -3\n", "station 1 faults.close_after",
         "outside"},
        {kStation + "[station.faults]\nsize = 2000000000\n", "station 1 faults.size",
         "outside 0..65536"},
        {kStation + "[station.integers]\nSPEED = 1\n[station.gate_faults.SPEED]\nrefuse = true\n",
         "station 1 gate_faults.SPEED.refuse", "not of one gate"},
        {kStation + "[station.integers]\nSPEED = 1\n[station.gate_faults.SPEDE]\nsilent = true\n",
         "station 1 gate_faults.SPEDE", "the station has no gate \"SPEDE\""},
        {kStation + "[station.faults]\ndelay = 5\n", "station 1 faults.delay",
         "unknown fault \"delay\"; a plant file names it delay_ms"},
        {kStation + "[station.faults]\nslow = 5\n", "station 1 faults.slow",
         "unknown fault \"slow\" (known: delay_ms, silent,"},
        {"station = []\n", ":1:11: station", "no stations"},
        {"", ": station", "no [[station]] entries"},
        {kStation + kStation, "station 2 address",
         "127.0.0.5 is the address of an earlier station"},
        {"[[station]]\naddress = \"127.1\"\n", "station 1 address",
         "\"127.1\" is not an IPv4 address"},
        {"[[station]]\naddress = \"localhost\"\n", "station 1 address", "not an IPv4 address"},
        {"[[station]]\naddress = \"127.0.0.1 \"\n", "station 1 address", "not an IPv4 address"},
        {"a" + std::string(40, 'b') + ".b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s = 1\n",
         ":1:74: a key of more than 17 dotted parts", ""},
        // Characters outside ASCII where the TOML parser's whitespace test must not see them.
        {kStation + "[station.integers]\nSPEED = 12\xc3\xa4\n",
         ":4:11: a character outside ASCII outside a string or comment", ""},
        {kStation + "[station.integers]\n\"Gr\xc3\xbc\" = 1\n",
         ":4:4: a character outside ASCII in a key", ""},
        {kStation + "[station.floats]\nF = [0.5, 8.\xd0\xa1]\n",
         ":4:13: a character outside ASCII outside a string", ""},
        // Three quotes after a number open no string: the parser's whitespace test sees the
        // letter (toml.h keeps that test defined for it).
        {kStation + "[station.floats]\nF = [0.5, 8.\"\"\"\xd0\xa1]\n", ":4:13:", ""},
        {kStation + "[station.strings]\nS = \"\"\"a\\\n  \xd0\xa1\"\"\"\n",
         ":5:3: a character outside ASCII right after a backslash in a multi-line string", ""},
        {kStation + "[station.strings]\nS = \"25 \xe2\x82\xac\"\n", ":4:5: station 1 strings.S",
         "a character beyond Latin-1"},
        {kStation + "[station.string_tables]\nT = [\"a\", \"\xd0\xa1\"]\n",
         ":4:", "a character beyond Latin-1"},
        {"[[station]\n", ":1:", ""},  // not TOML at all: the parser's own words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Plant plant;
        const auto error = Load(c.text, plant);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find("plant.toml"), std::string::npos) << *error;
        EXPECT_NE(error->find(c.where), std::string::npos) << *error;
        EXPECT_NE(error->find(c.why), std::string::npos) << *error;
    }
}

TEST(PlantFile, ADottedKeyOfFiftyThousandPartsIsRefusedBeforeParsing) {
    std::string key = "a";
    for (int i = 0; i < 50000; ++i) key += ".b";
    Plant plant;
    const auto error = Load(key + " = 1\n", plant);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("dotted parts"), std::string::npos);
}

TEST(PlantFile, TextsAndCommentsOutsideAsciiLoad) {
    Plant plant;
    const auto error =
        Load("# Gr\xc3\xbc\xc3\x9f\x65 \"\n" + kStation +
                 "[station.strings]\n"
                 "A = \"a\\\"\xc3\x84.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s\" # \xc3\x84\n"
                 "B = \"\"\"x\n\xc3\x9c \"\" \"\"\"\n"
                 "C = 'lit \xc3\xa4'\n"
                 "[station.integers] # [station.x]\n"
                 "N = 1\n",
             plant);
    ASSERT_FALSE(error.has_value()) << *error;
    ASSERT_EQ(plant.stations.size(), 1u);
    const auto& strings = plant.stations[0].strings;
    // Held as the controller sends them: Latin-1 bytes.
    EXPECT_EQ(strings.at("A"), "a\"\xc4.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s");
    EXPECT_EQ(strings.at("B"), "x\n\xdc \"\" ");
    EXPECT_EQ(strings.at("C"), "lit \xe4");
    EXPECT_EQ(plant.stations[0].integers.at("N"), 1);
}

TEST(PlantFile, TakesWhatItKnows) {
    Plant plant;
    const auto error = Load(kStation + R"(power_up = true
[station.integers]
SPEED = -2147483648
[station.floats]
SETPT = 21
MAX = 3.4028235e38
LOWEST = -3.4028235e38
[station.integer_tables]
LEVELS = [1, 2, 3]
[station.digital_points.DOOR]
on = true
[station.points.RAW]
record = "00 01 5a 85 11 22 33 44 00 00 00 00 ac ad ae af b0 b1 b2 b3"
[station.faults]
tail_bytes = 1048576
stream = false
[station.gate_faults.SPEED]
delay_ms = 300
)",
                            plant);
    ASSERT_FALSE(error.has_value()) << *error;
    ASSERT_EQ(plant.stations.size(), 1u);
    const Station& s = plant.stations[0];
    EXPECT_TRUE(s.powerUp);
    EXPECT_EQ(s.integers.at("SPEED"), INT32_MIN);
    EXPECT_EQ(s.floats.at("SETPT"), 21.0f);
    // The largest float as the tools print it is that float, not "outside the range".
    EXPECT_EQ(s.floats.at("MAX"), std::numeric_limits<float>::max());
    EXPECT_EQ(s.floats.at("LOWEST"), std::numeric_limits<float>::lowest());
    EXPECT_EQ(s.integerTables.at("LEVELS").size(), 3u);
    EXPECT_EQ(s.points.at("RAW")[3], 0x85);
    EXPECT_EQ(s.faults.tailBytes, 1048576);
    EXPECT_EQ(s.gateFaults.at("SPEED").delayMs, 300);
}

TEST(FaultOption, IsANameWithAWholeNumberInItsRange) {
    Station s;
    EXPECT_FALSE(ApplyStationFault(s, "delay=200@SPEED").has_value());
    EXPECT_EQ(s.gateFaults["SPEED"].delayMs, 200);
    EXPECT_FALSE(ApplyStationFault(s, "silent").has_value());
    EXPECT_TRUE(s.faults.silent);
    const struct {
        const char* setting;
        const char* why;
    } bad[] = {
        {"delay=5xyz", "not a whole number"},
        {"delay=", "not a whole number"},
        {"delay=-5", "outside"},
        {"silent@", "no gate name"},
        {"explode", "unknown fault"},
        {"refuse@SPEED", "not about one gate"},
        {"size=2000000000", "outside"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.setting);
        const auto error = ApplyStationFault(s, c.setting);
        ASSERT_TRUE(error.has_value());
        EXPECT_NE(error->find(c.why), std::string::npos) << *error;
    }
}

}  // namespace
}  // namespace zeloe::sim
