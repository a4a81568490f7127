// zeloe report on small captures made here: each finding of the report from the events that
// show it, with its numbers.
#include <gtest/gtest.h>

#include "report/capture_analysis.h"
#include "report/report_pages.h"

namespace zeloe::cli::report {
namespace {

using tools::CaptureEvent;

const std::string kStation = "127.0.0.11";

// A capture written event by event: t in seconds, one connection unless told.
class Capture {
  public:
    Capture& Connect(double t, int connection = 1) {
        return Add(t, CaptureEvent::kConnect, "", connection);
    }
    Capture& Command(double t, const std::string& text, int connection = 1) {
        return Add(t, CaptureEvent::kCommand, text + "\r", connection);
    }
    Capture& Reply(double t, const std::string& bytes, int connection = 1) {
        return Add(t, CaptureEvent::kReply, bytes, connection);
    }
    Capture& Close(double t, bool reset, int connection = 1) {
        CaptureEvent& e = Add(t, CaptureEvent::kClosed, "", connection).events_.back();
        e.by = "controller";
        e.reset = reset;
        return *this;
    }
    StationReport Report() {
        CaptureAnalysis analysis;
        for (const auto& e : events_) analysis.Add(e);
        PlantReport plant = analysis.Finish();
        EXPECT_EQ(plant.stations.size(), 1u);
        return plant.stations.empty() ? StationReport{} : plant.stations[0];
    }

  private:
    Capture& Add(double t, CaptureEvent::Kind kind, const std::string& bytes, int connection) {
        CaptureEvent e;
        e.kind = kind;
        e.t = t;
        e.connection = connection;
        e.listen = kStation;
        e.controller = "127.0.0.12";
        e.bytes = bytes;
        events_.push_back(e);
        return *this;
    }
    std::vector<CaptureEvent> events_;
};

std::string Ok(const std::string& payload) {
    return std::string(2, '\0') + payload;
}

TEST(Report, CountsAndReplyTimesPerStation) {
    Capture c;
    c.Connect(0);
    // 100 replies: 1..100 ms.
    for (int i = 1; i <= 100; ++i) c.Command(i, "^SPEED @@ .").Reply(i + i / 1000.0, Ok("1200"));
    c.Command(200, "^NOPE @@ .")
        .Reply(200.001, "\x01" + std::string(1, '\0') + "^NOPE definition unknown");
    c.Close(300, true).Connect(301);
    const StationReport s = c.Report();
    EXPECT_EQ(s.commands, 101);
    EXPECT_EQ(s.replies, 101);
    EXPECT_EQ(s.errorReplies, 1);
    EXPECT_EQ(s.connects, 2);
    EXPECT_EQ(s.resets, 1);
    const StationNumbers n = Numbers(s);
    EXPECT_NEAR(n.median, 50, 1.5);
    EXPECT_NEAR(n.p95, 95, 1.5);
    EXPECT_NEAR(n.max, 100, 0.5);
    EXPECT_EQ(n.unknownGates, std::vector<std::string>{"NOPE"});
    EXPECT_TRUE(n.failingGates.empty());
    ASSERT_FALSE(n.slowestGates.empty());
    EXPECT_EQ(n.slowestGates[0].first, "SPEED");
}

TEST(Report, TheTimeoutInUseAndTheOneToUse) {
    // The host sends SLOW again after 1000 ms without a reply; the controller takes 1300 ms.
    Capture c;
    c.Connect(0);
    for (int cycle = 0; cycle < 5; ++cycle) {
        const double t = cycle * 10;
        c.Command(t, "^SLOW @@ .").Command(t + 1.0, "^SLOW @@ .");
        c.Reply(t + 1.3, Ok("7")).Reply(t + 2.6, Ok("7"));
        c.Command(t + 3, "^FAST @@ .").Reply(t + 3.001, Ok("1"));
    }
    const StationReport s = c.Report();
    const StationNumbers n = Numbers(s);
    EXPECT_NEAR(n.hostTimeout, 1000, 1);
    // The slowest reply took 1600 ms from its command (the controller answers in order):
    // 1600 × 1.25 = 2000.
    EXPECT_NEAR(n.max, 1600, 1);
    EXPECT_EQ(n.recommended, 2000);
    ASSERT_EQ(n.later.count("SLOW"), 1u);
    EXPECT_EQ(n.later.at("SLOW"), 10);
    EXPECT_EQ(n.later.count("FAST"), 0u);
    // Each reply to the first attempt came after the second went out: late, the same command.
    EXPECT_EQ(s.late.size(), 5u);
    for (const auto& l : s.late) EXPECT_TRUE(l.sameCommand);
}

TEST(Report, RepliesThatBelongToAnotherCommand) {
    Capture c;
    c.Connect(0);
    // A reply to SLOW that came after the host had moved on to FAST: taken for FAST.
    c.Command(1, "^SLOW @@ .").Command(2, "^FAST @@ .").Reply(2.2, Ok("7")).Reply(2.201, Ok("1"));
    // Bytes after a complete exchange: they wait for the next command.
    c.Command(3, "^FAST @@ .").Reply(3.001, Ok("1")).Reply(3.002, std::string(4, '\0'));
    // A point record (22 bytes) in two pieces, 100 ms apart.
    c.Command(4, "~PUMP PT32@")
        .Reply(4.001, Ok(std::string(8, 'x')))
        .Reply(4.101, std::string(12, 'y'));
    // A block of 10 elements (42 bytes) whole: no finding.
    c.Command(5, "10 0 }LEVELS TRange.").Reply(5.001, Ok(std::string(40, 'z')));
    const StationReport s = c.Report();
    ASSERT_EQ(s.late.size(), 1u);
    EXPECT_EQ(s.late[0].ownerGate, "SLOW");
    EXPECT_EQ(s.late[0].takenBy, "FAST");
    EXPECT_FALSE(s.late[0].sameCommand);
    EXPECT_NEAR(s.late[0].afterMs, 1200, 1);
    ASSERT_EQ(s.stray.size(), 1u);
    EXPECT_EQ(s.stray[0].after, "FAST");
    EXPECT_EQ(s.stray[0].bytes, 4u);
    ASSERT_EQ(s.split.size(), 1u);
    EXPECT_EQ(s.split[0].gate, "PUMP");
    EXPECT_EQ(s.split[0].firstBytes, 10u);
    EXPECT_EQ(s.split[0].expected, 22u);
    EXPECT_NEAR(s.split[0].gapMs, 100, 1);
}

TEST(Report, GatesThatAlwaysFailAndSilences) {
    Capture c;
    c.Connect(0);
    c.Command(1, "^DEAD @@ .").Command(2, "^DEAD @@ .").Command(3, "^DEAD @@ .");
    c.Close(4, false).Connect(5);
    c.Command(6, "^GOOD @@ .").Reply(6.002, Ok("5"));
    const StationReport s = c.Report();
    EXPECT_EQ(s.silences, 3);
    EXPECT_EQ(s.silenceTimes.size(), 3u);
    EXPECT_EQ(s.connectTimes.size(), 2u);
    const StationNumbers n = Numbers(s);
    EXPECT_EQ(n.failingGates, std::vector<std::string>{"DEAD"});
    EXPECT_NEAR(n.hostTimeout, 1000, 1);
}

TEST(Report, TheThreeFormsSayTheSame) {
    Capture c;
    c.Connect(0);
    c.Command(1, "^SLOW @@ .").Command(2, "^FAST @@ .").Reply(2.2, Ok("7")).Reply(2.201, Ok("1"));
    PlantReport plant;
    plant.events = 5;
    plant.stations.push_back(c.Report());
    const std::string text = ReportText(plant, "cap.jsonl");
    EXPECT_NE(text.find("late replies taken for another command: 1"), std::string::npos) << text;
    EXPECT_NE(text.find("the reply to SLOW after 1200 ms was taken for FAST"), std::string::npos);
    const auto json = ReportJson(plant, "cap.jsonl");
    EXPECT_EQ(json["stations"][0]["late_replies"][0]["taken_for"], "FAST");
    EXPECT_EQ(json["recommended_timeout_ms"], 1500);
    const std::string html = ReportHtml(plant, "cap<&>.jsonl");
    EXPECT_NE(html.find("cap&lt;&amp;&gt;.jsonl"), std::string::npos);
    EXPECT_NE(html.find("was taken for FAST"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos) << "nothing from elsewhere";
}

}  // namespace
}  // namespace zeloe::cli::report
