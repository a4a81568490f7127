// Captures: written as valid JSON lines and read back byte for byte; replayed command by
// command, with departures counted; learnt as a plant file the simulator takes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "capture.h"
#include "controller.h"
#include "learn.h"
#include "plant.h"
#include "replay.h"
#include "support/work_dir.h"

namespace zeloe::sim {
namespace {

using tools::CaptureEvent;

CaptureEvent Event(CaptureEvent::Kind kind, double t, int connection, std::string bytes = "",
                   double replyMs = -1) {
    CaptureEvent e;
    e.kind = kind;
    e.t = t;
    e.connection = connection;
    e.listen = "127.0.0.31";
    e.controller = "127.0.0.32";
    e.bytes = std::move(bytes);
    e.replyMs = replyMs;
    return e;
}

std::vector<CaptureEvent> RoundTrip(const std::vector<CaptureEvent>& events) {
    testing::WorkDir work;
    std::string text;
    for (const auto& e : events) text += tools::CaptureLine(e) + "\n";
    work.Write("capture.jsonl", text);
    std::vector<CaptureEvent> read;
    const auto problem = tools::ReadCapture((work.Path() / "capture.jsonl").string(), read);
    EXPECT_FALSE(problem.has_value()) << *problem;
    return read;
}

TEST(Capture, LinesAreJsonAndCarryEveryByte) {
    const std::string bytes("\0\0\r\n\"\\\x7f\x80\xff tail", 14);
    const std::string line = tools::CaptureLine(Event(CaptureEvent::kReply, 1.5, 3, bytes, 2.26));
    const auto json = nlohmann::json::parse(line);  // throws on anything that is not JSON
    EXPECT_EQ(json["direction"], "reply");
    EXPECT_EQ(json["hex"], "00 00 0d 0a 22 5c 7f 80 ff 20 74 61 69 6c");
    EXPECT_EQ(json["text"].get<std::string>().substr(0, 2), std::string("\0\0", 2));
    EXPECT_DOUBLE_EQ(json["reply_ms"].get<double>(), 2.3);
    EXPECT_EQ(json["listen"], "127.0.0.31");
    const auto read = RoundTrip({Event(CaptureEvent::kReply, 1.5, 3, bytes, 2.26)});
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].bytes, bytes);
}

TEST(Capture, WhatIsNoCaptureIsRefusedWithItsLine) {
    const struct {
        std::string text;
        std::string why;
    } cases[] = {
        {"not json\n",
         ":1: not a JSON line (unreadable at character 2); a capture is the file zeloe tap --log "
         "writes"},
        {"{\"t\":1,\"connection\":1}\n", ":1: no \"listen\" address"},
        {"{\"t\":1,\"connection\":1,\"listen\":\"127.0.0.1\",\"direction\":\"command\"}\n",
         ":1: no \"hex\" bytes"},
        {"{\"t\":1,\"connection\":1,\"listen\":\"127.0.0.1\",\"direction\":\"command\",\"hex\":"
         "\"zz\"}\n",
         "\"zz\" is not a hex byte"},
        {"{\"t\":1,\"connection\":1,\"listen\":\"127.0.0.1\",\"event\":\"closed\"}\n",
         "a close without \"by\""},
        {"\n\n", "no events"},
        {"[1,2]\n", ":1: not a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        testing::WorkDir work;
        work.Write("bad.jsonl", c.text);
        std::vector<CaptureEvent> events;
        const auto problem = tools::ReadCapture((work.Path() / "bad.jsonl").string(), events);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
    }
}

TEST(Replay, AnswersInTheCapturedOrderAndCountsDepartures) {
    // Connection 1: a read answered in two pieces, a silent one, one the controller closes;
    // connection 2 was refused; connection 3 reads once more.
    std::vector<CaptureEvent> events = {
        Event(CaptureEvent::kConnect, 0.0, 1),
        Event(CaptureEvent::kCommand, 0.1, 1, "^SPEED @@ .\r"),
        Event(CaptureEvent::kReply, 0.102, 1, Framed(0, "12"), 2),
        Event(CaptureEvent::kReply, 0.2, 1, "00", 100),
        Event(CaptureEvent::kCommand, 0.3, 1, "^HUSH @@ .\r"),
        Event(CaptureEvent::kCommand, 1.3, 1, "^DROP @@ .\r"),
        Event(CaptureEvent::kReply, 1.301, 1, Framed(0, "9"), 1),
    };
    CaptureEvent closed = Event(CaptureEvent::kClosed, 1.35, 1);
    closed.by = "controller";
    closed.reset = true;
    events.push_back(closed);
    events.push_back(Event(CaptureEvent::kRefused, 2.0, 2));
    events.push_back(Event(CaptureEvent::kConnect, 3.0, 3));
    events.push_back(Event(CaptureEvent::kCommand, 3.1, 3, "^SPEED @@ .\r"));
    events.push_back(Event(CaptureEvent::kReply, 3.101, 3, Framed(0, "13"), 1));

    Replay replay;
    ASSERT_FALSE(replay.Load(RoundTrip(events)).has_value());
    const std::string station = "127.0.0.31";
    EXPECT_EQ(replay.Stations(), (std::vector<std::string>{station}));
    EXPECT_TRUE(replay.Accepts(station));
    auto speed = replay.Answer(station, "^SPEED @@ .\r");
    ASSERT_TRUE(speed.has_value());
    ASSERT_EQ(speed->size(), 2u);
    EXPECT_EQ((*speed)[0].bytes, Framed(0, "12"));
    EXPECT_EQ((*speed)[0].afterMs, 2);
    EXPECT_EQ((*speed)[1].afterMs, 100);
    auto hush = replay.Answer(station, "^HUSH @@ .\r");
    ASSERT_TRUE(hush.has_value());
    EXPECT_TRUE(hush->empty());                                         // silent, as captured
    EXPECT_FALSE(replay.Answer(station, "^OTHER @@ .\r").has_value());  // a departure
    auto drop = replay.Answer(station, "^DROP @@ .\r");
    ASSERT_TRUE(drop.has_value());
    ASSERT_EQ(drop->size(), 2u);
    EXPECT_TRUE(drop->back().close);
    EXPECT_TRUE(drop->back().reset);
    EXPECT_FALSE(replay.Accepts(station));  // refused in the capture
    EXPECT_TRUE(replay.Accepts(station));
    auto again = replay.Answer(station, "^SPEED @@ .\r");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)[0].bytes, Framed(0, "13"));
    EXPECT_EQ(replay.Answered(), 4);
    EXPECT_EQ(replay.Departures(), 1);
    EXPECT_EQ(replay.Left(), 0);
}

TEST(Learn, APlantWithEveryGateAndItsLastValue) {
    const std::string record(20, '\x07');
    std::vector<CaptureEvent> events = {
        Event(CaptureEvent::kConnect, 0, 1),
        Event(CaptureEvent::kCommand, 0.1, 1, "^SPEED @@ .\r"),
        Event(CaptureEvent::kReply, 0.1, 1, Framed(0, "1200"), 1),
        Event(CaptureEvent::kCommand, 0.2, 1, "-7 ^SPEED @!\r"),
        Event(CaptureEvent::kReply, 0.2, 1, Framed(0, ""), 1),
        Event(CaptureEvent::kCommand, 0.3, 1, "^SETPT @@ F.\r"),
        Event(CaptureEvent::kReply, 0.3, 1, Framed(0, "21.5"), 1),
        Event(CaptureEvent::kCommand, 0.4, 1, "3 }LEVELS TABLE@ .\r"),
        Event(CaptureEvent::kReply, 0.4, 1, Framed(0, "40"), 1),
        Event(CaptureEvent::kCommand, 0.5, 1, "*MSG PRINT$\r"),
        Event(CaptureEvent::kReply, 0.5, 1, Framed(0, "hello \"you\""), 1),
        Event(CaptureEvent::kCommand, 0.6, 1, "~DOOR PT32@\r"),
        Event(CaptureEvent::kReply, 0.6, 1, Framed(0, record), 1),
        Event(CaptureEvent::kCommand, 0.7, 1, "^NOSUCH @@ .\r"),
        Event(CaptureEvent::kReply, 0.7, 1, Framed(1, "^NOSUCH definition unknown"), 1),
        Event(CaptureEvent::kCommand, 0.8, 1, "2 0 }FLOWS TRange.\r"),
        Event(CaptureEvent::kReply, 0.8, 1, Framed(0, std::string("\x01\0\0\0\x02\0\0\0", 8)), 1),
    };
    std::ostringstream toml;
    const auto notes = LearnPlant(events, "capture.jsonl", toml);
    EXPECT_TRUE(notes.empty());
    testing::WorkDir work;
    work.Write("learnt.toml", toml.str());
    Plant plant;
    const auto error = LoadPlant((work.Path() / "learnt.toml").string(), plant);
    ASSERT_FALSE(error.has_value()) << *error << "\n" << toml.str();
    ASSERT_EQ(plant.stations.size(), 1u);
    Station& s = plant.stations[0];
    EXPECT_EQ(s.address, "127.0.0.31");
    EXPECT_EQ(Execute(s, "^SPEED @@ .\r"), Framed(0, "-7"));  // the last value
    EXPECT_EQ(Execute(s, "^SETPT @@ F.\r"), Framed(0, "21.5"));
    EXPECT_EQ(Execute(s, "3 }LEVELS TABLE@ .\r"), Framed(0, "40"));
    EXPECT_EQ(Execute(s, "*MSG PRINT$\r"), Framed(0, "hello \"you\""));
    EXPECT_EQ(Execute(s, "~DOOR PT32@\r"), Framed(0, record));
    EXPECT_EQ(Execute(s, "2 0 }FLOWS TRange.\r"),
              Framed(0, std::string("\x01\0\0\0\x02\0\0\0", 8)));
    EXPECT_EQ(s.integers.count("NOSUCH"), 0u);  // the controller did not know it
}

}  // namespace
}  // namespace zeloe::sim
