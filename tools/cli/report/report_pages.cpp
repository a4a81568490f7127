/*
 * Turns a PlantReport into three forms of the same findings: a text summary, ordered JSON and one
 * HTML page with inline CSS and SVG. Each form calls Numbers once per station, so percentiles, the
 * host's time-out, the recommendation and the gate lists are worked out the same way in all three.
 * PlantRecommendedMs takes the largest station recommendation for the plant line. Helpers in the
 * unnamed namespace format milliseconds and seconds, escape text for HTML and turn gate bytes into
 * shown names. Two SVG builders draw a reply-time histogram on a log axis and a 60-bin timeline
 * for each station.
 */
#include "report_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "byte_text.h"

namespace zeloe::cli::report {
namespace {

// The driver never waits less than this, whatever the host asks.
constexpr double kDriverFloorMs = 1000;
constexpr size_t kListed = 20;  // findings listed one by one; the rest are counted

// Under 10 ms one decimal is kept, from 10 ms on none: 3.26 gives "3.3 ms" and 248.7 gives "249
// ms".
std::string Ms(double ms) {
    char text[32];
    if (ms < 10)
        std::snprintf(text, sizeof text, "%.1f ms", ms);
    else
        std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

// Capture times in seconds to the millisecond: 12.0456 gives "12.046 s".
std::string Seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", t);
    return text;
}

// Gate names are controller bytes: shown as their Latin-1 characters.
std::string Name(const std::string& gate) {
    // An empty gate gets a label of its own, since GateOfCommand gives "" for the power-up clear
    // and an empty name would vanish from lists and tables.
    return gate.empty() ? "(power-up clear)" : tools::Latin1ToUtf8(gate);
}

// Escapes the four characters that could end a text node or a double-quoted attribute. The
// capture's source name, station addresses and gate names pass through here before they go into
// the page.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Fixed decimals for SVG coordinates and counts: Number(123.456, 1) gives "123.5", and Number(7.6)
// gives "8".
std::string Number(double value, int decimals = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A value of 0 or less means RecommendedTimeoutMs found no replies. A value under the driver's
// floor gets a note: 300 gives "300 ms (the driver takes no less than 1000 ms)".
std::string TimeoutAdvice(double recommended) {
    if (recommended <= 0) return "no replies to go by";
    std::string text = Ms(recommended);
    if (recommended < kDriverFloorMs) text += " (the driver takes no less than 1000 ms)";
    return text;
}

// --- plots -------------------------------------------------------------------------------------

constexpr double kLogFrom = -1, kLogTo = 5;  // 0.1 ms .. 100 s
// Six decades times five gives 30 bars, each a fifth of a decade wide, a factor of about 1.58 in
// reply time.
constexpr int kBinsPerDecade = 5;

// Maps a reply time onto the histogram's log axis. Times under 0.1 ms and over 100 s are pinned to
// the edges. For 100 ms: log10 is 2, (2 + 1) / 6 is one half, so with left 50 and width 620 the x
// is 360.
double LogX(double ms, double left, double width) {
    const double l = std::log10(std::max(ms, 0.1));
    return left + width * (std::clamp(l, kLogFrom, kLogTo) - kLogFrom) / (kLogTo - kLogFrom);
}

// Counts the station's reply times into the 30 log bins, draws them as bars scaled to the fullest
// bin, labels each decade, and marks the host's time-out and the recommended one as vertical
// lines.
std::string Histogram(const StationReport& s, const StationNumbers& n) {
    const int bins = static_cast<int>((kLogTo - kLogFrom) * kBinsPerDecade);
    std::vector<int> counts(static_cast<size_t>(bins), 0);
    for (float ms : s.replyMs) {
        // The upper clamp sits just below kLogTo so that replies of 100 s or more land in bin 29
        // rather than index 30, past the end. For 25 ms: log10 is about 1.398, and (1.398 + 1) * 5
        // is about 11.99, which gives bin 11.
        const double l = std::clamp(std::log10(std::max<double>(ms, 0.1)), kLogFrom, kLogTo - 1e-9);
        ++counts[static_cast<size_t>((l - kLogFrom) * kBinsPerDecade)];
    }
    // top is at least 1, so a station without replies divides by 1 and draws flat bars. The
    // fullest bin is 150 units tall.
    const int top = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const double left = 50, width = 620, base = 170, height = 150;
    std::ostringstream svg;
    svg << "<svg viewBox=\"0 0 700 210\" role=\"img\" aria-label=\"reply times\">"
        << "<text x=\"50\" y=\"14\" class=\"t\">replies by reply time (log axis); " << top
        << " at most</text>";
    for (int b = 0; b < bins; ++b) {
        const double h = height * counts[static_cast<size_t>(b)] / top;
        // Each bar is one unit narrower than its slot, 620 / 30 - 1, about 19.7, which leaves a
        // gap between bars.
        const double x = left + width * b / bins;
        svg << "<rect x=\"" << Number(x, 1) << "\" y=\"" << Number(base - h, 1) << "\" width=\""
            << Number(width / bins - 1, 1) << "\" height=\"" << Number(h, 1)
            << "\" class=\"bar\"/>";
    }
    svg << "<line x1=\"" << left << "\" y1=\"" << base << "\" x2=\"" << left + width << "\" y2=\""
        << base << "\" class=\"axis\"/>";
    // One label per decade at left + width * d / 6, the same x that LogX gives for 10^(d-1) ms.
    const char* labels[] = {"0.1 ms", "1 ms", "10 ms", "100 ms", "1 s", "10 s", "100 s"};
    for (int d = 0; d <= 6; ++d) {
        const double x = left + width * d / 6;
        svg << "<text x=\"" << Number(x, 1) << "\" y=\"" << base + 16
            << "\" class=\"l\" text-anchor=\"middle\">" << labels[d] << "</text>";
    }
    // Draws a line from y 20 down to the baseline with its label 4 units to the right. Each caller
    // passes its own label height so that two marks close together don't print over each other.
    const auto mark = [&](double ms, const char* cls, const std::string& text, int y) {
        const double x = LogX(ms, left, width);
        svg << "<line x1=\"" << Number(x, 1) << "\" y1=\"20\" x2=\"" << Number(x, 1) << "\" y2=\""
            << base << "\" class=\"" << cls << "\"/><text x=\"" << Number(x + 4, 1) << "\" y=\""
            << y << "\" class=\"l " << cls << "\">" << Html(text) << "</text>";
    };
    // HostTimeoutMs is negative when no command was sent again, and the recommendation is 0
    // without replies: in either case that mark is left out.
    if (n.hostTimeout > 0) mark(n.hostTimeout, "host", "time-out in use " + Ms(n.hostTimeout), 32);
    if (n.recommended > 0) mark(n.recommended, "rec", "recommended " + Ms(n.recommended), 46);
    svg << "</svg>";
    return svg.str();
}

// Splits the capture into 60 equal bins. Bars show the commands per second, and a polyline shows
// the slowest reply in each bin. Orange lines mark connects and red dots mark silences.
std::string Timeline(const StationReport& s) {
    // firstT starts at -1 when nothing was seen, so it is raised to 0. The end is kept at least 1
    // ms after the start so that binSeconds and x() never divide by zero.
    const double from = std::max(0.0, s.firstT), to = std::max(s.lastT, from + 1e-3);
    const int bins = 60;
    const double binSeconds = (to - from) / bins;
    std::vector<int> commands(bins, 0);
    std::vector<float> worst(bins, 0);
    const auto bin = [&](double t) {
        // A time at the very end would give index 60, and one before the start a negative index.
        // Both are clamped into the first or last bin.
        return std::clamp(static_cast<int>((t - from) / binSeconds), 0, bins - 1);
    };
    for (float t : s.commandTimes) ++commands[static_cast<size_t>(bin(t))];
    for (const auto& [t, ms] : s.replyTimeline)
        worst[static_cast<size_t>(bin(t))] = std::max(worst[static_cast<size_t>(bin(t))], ms);
    // rate is the busiest bin in commands per second, at least 1. Bars are scaled so that the
    // busiest one is 90 units tall on a baseline at 120. In a 60 s capture binSeconds is 1; if the
    // busiest bin has 12 commands, rate is 12 and a bin of 6 draws 45 units tall.
    const double rate = std::max(
        1.0, *std::max_element(commands.begin(), commands.end()) / std::max(binSeconds, 1e-3));
    // slowest is at least 1 ms. With y = 220 - 80 * worst / slowest, the slowest bin sits at 140
    // and bins without replies lie on the axis at 220.
    const float slowest = std::max(1.0f, *std::max_element(worst.begin(), worst.end()));
    const double left = 50, width = 620;
    // Connect lines and silence dots use this linear map rather than the bins, so they fall at
    // their exact times.
    const auto x = [&](double t) { return left + width * (t - from) / (to - from); };
    std::ostringstream svg;
    svg << "<svg viewBox=\"0 0 700 250\" role=\"img\" aria-label=\"timeline\">"
        << "<text x=\"50\" y=\"14\" class=\"t\">commands per second (bars, up to "
        << Number(rate, 1) << ") and slowest reply (line, up to " << Html(Ms(slowest))
        << ") over the capture</text>";
    for (int b = 0; b < bins; ++b) {
        const double h = 90 * commands[static_cast<size_t>(b)] / std::max(binSeconds, 1e-3) / rate;
        svg << "<rect x=\"" << Number(left + width * b / bins, 1) << "\" y=\"" << Number(120 - h, 1)
            << "\" width=\"" << Number(width / bins - 1, 1) << "\" height=\"" << Number(h, 1)
            << "\" class=\"bar\"/>";
    }
    svg << "<polyline class=\"line\" points=\"";
    for (int b = 0; b < bins; ++b)
        svg << Number(left + width * (b + 0.5) / bins, 1) << ","
            << Number(220 - 80 * worst[static_cast<size_t>(b)] / slowest, 1) << " ";
    svg << "\"/>";
    for (float t : s.connectTimes)
        svg << "<line x1=\"" << Number(x(t), 1) << "\" y1=\"24\" x2=\"" << Number(x(t), 1)
            << "\" y2=\"222\" class=\"conn\"/>";
    for (float t : s.silenceTimes)
        svg << "<circle cx=\"" << Number(x(t), 1) << "\" cy=\"30\" r=\"3\" class=\"sil\"/>";
    svg << "<line x1=\"50\" y1=\"222\" x2=\"670\" y2=\"222\" class=\"axis\"/>"
        << "<text x=\"50\" y=\"240\" class=\"l\">" << Seconds(from) << "</text>"
        << "<text x=\"670\" y=\"240\" class=\"l\" text-anchor=\"end\">" << Seconds(to)
        << "</text><text x=\"360\" y=\"240\" class=\"l\" text-anchor=\"middle\">connects: "
           "orange lines; commands without a reply: red dots</text></svg>";
    return svg.str();
}

}  // namespace

// Percentile gives 0 without replies, and max is set to 0 to match, so a station without replies
// shows zeros throughout.
StationNumbers Numbers(const StationReport& s) {
    StationNumbers n;
    n.median = Percentile(s.replyMs, 50);
    n.p95 = Percentile(s.replyMs, 95);
    n.p999 = Percentile(s.replyMs, 99.9);
    n.max = s.replyMs.empty() ? 0 : *std::max_element(s.replyMs.begin(), s.replyMs.end());
    n.hostTimeout = HostTimeoutMs(s);
    n.recommended = RecommendedTimeoutMs(s);
    n.later = LaterThan(s, n.hostTimeout);
    for (const auto& [name, g] : s.gates) {
        if (g.unknown) n.unknownGates.push_back(name);
        // A gate counts as failing only if it was sent, never got a status-0 reply and was not
        // reported unknown. An unknown gate is therefore listed once, as unknown.
        if (g.commands > 0 && g.replies == 0 && !g.unknown) n.failingGates.push_back(name);
        if (!g.replyMs.empty())
            n.slowestGates.push_back({name, *std::max_element(g.replyMs.begin(), g.replyMs.end())});
    }
    // Sorted by largest reply time, slowest first, then cut to five. std::sort is not stable, so
    // gates with equal maxima come in no set order.
    std::sort(n.slowestGates.begin(), n.slowestGates.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    if (n.slowestGates.size() > 5) n.slowestGates.resize(5);
    return n;
}

// Gives 0 when there are no stations or none had replies; TimeoutAdvice then shows "no replies to
// go by".
double PlantRecommendedMs(const PlantReport& plant) {
    double most = 0;
    for (const auto& s : plant.stations) most = std::max(most, RecommendedTimeoutMs(s));
    return most;
}

// One block per station: counts, reply-time percentiles, the time-out in use and the one to use,
// late replies by gate, the listed findings and gate lists. It ends with the plant's
// recommendation.
std::string ReportText(const PlantReport& plant, const std::string& source) {
    std::ostringstream out;
    out << "capture " << source << ": " << plant.events << " events, " << plant.stations.size()
        << (plant.stations.size() == 1 ? " station" : " stations") << "\n";
    for (const auto& s : plant.stations) {
        const StationNumbers n = Numbers(s);
        out << "\nstation " << s.address << "\n  commands " << s.commands << ", replies "
            << s.replies << " (" << s.errorReplies << " error replies), without a reply "
            << s.silences << ", connects " << s.connects << ", refused " << s.refused << ", resets "
            << s.resets << "\n";
        // The percentile line is left out without replies, where every value would be 0.
        if (!s.replyMs.empty())
            out << "  reply time: median " << Ms(n.median) << ", 95 % " << Ms(n.p95) << ", 99.9 % "
                << Ms(n.p999) << ", max " << Ms(n.max) << "\n";
        out << "  time-out in use: "
            << (n.hostTimeout > 0 ? Ms(n.hostTimeout) : "not seen (no command was sent again)")
            << "\n  time-out to use: " << TimeoutAdvice(n.recommended)
            << " (99.9 % of the replies, with a quarter more, at least 100 ms)\n";
        if (!n.later.empty()) {
            int total = 0;
            std::string gates;
            for (const auto& [gate, count] : n.later) {
                total += count;
                gates +=
                    (gates.empty() ? "" : ", ") + Name(gate) + " (" + std::to_string(count) + ")";
            }
            out << "  replies later than the time-out in use: " << total << ": " << gates << "\n";
        }
        // Only late replies that did not answer a command sent again count here: the host could
        // take them for the other command's reply.
        const size_t foreign = static_cast<size_t>(std::count_if(
            s.late.begin(), s.late.end(), [](const LateReply& l) { return !l.sameCommand; }));
        out << "  late replies taken for another command: " << foreign << " (of " << s.late.size()
            << " late replies); bytes waiting before a command: " << s.stray.size()
            << "; replies in pieces: " << s.split.size() << "\n";
        size_t listed = 0;
        // Late replies that answered a command sent again are only counted above, never listed.
        for (const auto& l : s.late) {
            if (l.sameCommand || listed++ == kListed) continue;
            out << "    at " << Seconds(l.t) << ": the reply to " << Name(l.ownerGate) << " after "
                << Ms(l.afterMs) << " was taken for " << Name(l.takenBy) << "\n";
        }
        // An empty list prints nothing at all here, unlike the HTML page, which shows "none".
        const auto list = [&](const char* what, const std::vector<std::string>& gates) {
            if (gates.empty()) return;
            out << "  " << what << ":";
            for (const auto& g : gates) out << " " << Name(g);
            out << "\n";
        };
        list("gates the controller does not know", n.unknownGates);
        list("gates that always failed", n.failingGates);
        if (!n.slowestGates.empty()) {
            out << "  slowest gates:";
            for (const auto& [gate, ms] : n.slowestGates) out << " " << Name(gate) << " " << Ms(ms);
            out << "\n";
        }
    }
    out << "\nplant: time-out to use " << TimeoutAdvice(PlantRecommendedMs(plant)) << "\n";
    return out.str();
}

// Gives the same numbers as the text, but with every late reply, stray byte run and split reply in
// full, and with gate names as UTF-8 strings.
nlohmann::ordered_json ReportJson(const PlantReport& plant, const std::string& source) {
    using Json = nlohmann::ordered_json;
    Json root;
    // nlohmann's dump rejects invalid UTF-8 by default, so the source name is converted from
    // Latin-1 unless it is already valid UTF-8. Gate names go through Name for the same reason.
    root["capture"] = tools::IsUtf8(source) ? source : tools::Latin1ToUtf8(source);
    root["events"] = plant.events;
    root["recommended_timeout_ms"] = PlantRecommendedMs(plant);
    root["stations"] = Json::array();
    for (const auto& s : plant.stations) {
        const StationNumbers n = Numbers(s);
        Json j;
        j["address"] = s.address;
        j["commands"] = s.commands;
        j["replies"] = s.replies;
        j["error_replies"] = s.errorReplies;
        j["silences"] = s.silences;
        j["connects"] = s.connects;
        j["refused"] = s.refused;
        j["resets"] = s.resets;
        // All four values are 0 for a station without replies.
        j["reply_ms"] = {{"median", n.median}, {"p95", n.p95}, {"p99_9", n.p999}, {"max", n.max}};
        // An unknown time-out is written as null rather than as the negative number HostTimeoutMs
        // returns.
        j["host_timeout_ms"] = n.hostTimeout > 0 ? Json(n.hostTimeout) : Json(nullptr);
        j["recommended_timeout_ms"] = n.recommended;
        j["later_than_timeout"] = Json::object();
        for (const auto& [gate, count] : n.later) j["later_than_timeout"][Name(gate)] = count;
        j["late_replies"] = Json::array();
        // Every late reply is written, including those that answered a command sent again, and the
        // same_command field tells them apart.
        for (const auto& l : s.late)
            j["late_replies"].push_back({{"t", l.t},
                                         {"gate", Name(l.ownerGate)},
                                         {"taken_for", Name(l.takenBy)},
                                         {"after_ms", l.afterMs},
                                         {"same_command", l.sameCommand}});
        j["bytes_waiting"] = Json::array();
        for (const auto& b : s.stray)
            j["bytes_waiting"].push_back(
                {{"t", b.t}, {"after", Name(b.after)}, {"bytes", b.bytes}});
        j["replies_in_pieces"] = Json::array();
        for (const auto& p : s.split)
            j["replies_in_pieces"].push_back({{"t", p.t},
                                              {"gate", Name(p.gate)},
                                              {"first_bytes", p.firstBytes},
                                              {"expected", p.expected},
                                              {"gap_ms", p.gapMs}});
        j["unknown_gates"] = Json::array();
        for (const auto& g : n.unknownGates) j["unknown_gates"].push_back(Name(g));
        j["failing_gates"] = Json::array();
        for (const auto& g : n.failingGates) j["failing_gates"].push_back(Name(g));
        j["slowest_gates"] = Json::array();
        for (const auto& [g, ms] : n.slowestGates)
            j["slowest_gates"].push_back({{"gate", Name(g)}, {"max_ms", ms}});
        root["stations"].push_back(std::move(j));
    }
    return root;
}

// Builds one standalone page: the plant recommendation at the top, then for each station two
// tables, the histogram, late replies by gate, up to kListed rows of each kind of finding, the
// gate lists and the timeline.
std::string ReportHtml(const PlantReport& plant, const std::string& source) {
    // The same Latin-1 conversion as for JSON, since the page declares utf-8.
    const std::string shownSource = tools::IsUtf8(source) ? source : tools::Latin1ToUtf8(source);
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>zeloe report: "
         << Html(shownSource)
         << "</title><style>"
            "body{font-family:sans-serif;margin:1em auto;max-width:1100px;padding:0 1em;"
            "color:#222}h1{font-size:1.5em}h2{font-size:1.2em;border-bottom:1px solid #ccc}"
            "table{border-collapse:collapse;margin:.5em 0}td,th{border:1px solid #ccc;"
            "padding:2px 8px;text-align:left}td.n{text-align:right}svg{width:100%;height:auto;"
            "max-width:700px;display:block}.bar{fill:#5b8bd0}.axis{stroke:#444}"
            ".line{fill:none;stroke:#c03;stroke-width:1.5}.host{stroke:#c03;"
            "stroke-dasharray:4 3;fill:#c03}.rec{stroke:#080;fill:#080}.conn{stroke:#e90}"
            ".sil{fill:#c03}.t{font-size:13px}.l{font-size:11px}text.host,text.rec{stroke:none}"
            ".warn{color:#a00;font-weight:bold}@media print{h2{page-break-before:auto}}"
            "</style></head><body>\n<h1>What the capture says</h1><p>"
         << Html(shownSource) << ": " << plant.events << " events, " << plant.stations.size()
         << " station(s). <b>Time-out to use for the plant: "
         << Html(TimeoutAdvice(PlantRecommendedMs(plant)))
         << "</b> (the smallest that answered 99.9 % of the captured replies, with a quarter "
            "more, at least 100 ms, rounded up to 100 ms).</p>\n";
    for (const auto& s : plant.stations) {
        const StationNumbers n = Numbers(s);
        page << "<h2>Station " << Html(s.address) << "</h2><table>"
             << "<tr><th>commands</th><th>replies</th><th>error replies</th><th>without a "
                "reply</th><th>connects</th><th>refused</th><th>resets</th></tr><tr><td class=n>"
             << s.commands << "</td><td class=n>" << s.replies << "</td><td class=n>"
             << s.errorReplies << "</td><td class=n>" << s.silences << "</td><td class=n>"
             << s.connects << "</td><td class=n>" << s.refused << "</td><td class=n>" << s.resets
             << "</td></tr></table><table><tr><th>reply time</th><th>median</th><th>95 %</th>"
                "<th>99.9 %</th><th>max</th><th>time-out in use</th><th>time-out to use</th>"
                "</tr><tr><td></td><td class=n>"
             << Ms(n.median) << "</td><td class=n>" << Ms(n.p95) << "</td><td class=n>"
             << Ms(n.p999) << "</td><td class=n>" << Ms(n.max) << "</td><td class=n>"
             << (n.hostTimeout > 0 ? Ms(n.hostTimeout) : "not seen") << "</td><td class=n>"
             << Html(TimeoutAdvice(n.recommended)) << "</td></tr></table>\n"
             << Histogram(s, n) << "\n";
        // This table appears only when some reply came later than the time-out in use.
        if (!n.later.empty()) {
            page << "<p class=warn>Replies later than the time-out in use:</p><table><tr><th>gate"
                    "</th><th>replies</th></tr>";
            for (const auto& [gate, count] : n.later)
                page << "<tr><td>" << Html(Name(gate)) << "</td><td class=n>" << count
                     << "</td></tr>";
            page << "</table>";
        }
        page << "<h3>Replies that belong to another command</h3>";
        const size_t foreign = static_cast<size_t>(std::count_if(
            s.late.begin(), s.late.end(), [](const LateReply& l) { return !l.sameCommand; }));
        // s.late.size() - foreign counts the late replies that answered a command sent again.
        // foreign is a count drawn from s.late, so the subtraction never goes below zero.
        page << "<p>" << foreign
             << " late replies arrived after the host had sent another command, which a host "
                "may take for that command's reply (a wrong value); "
             << s.late.size() - foreign << " answered a command sent again; " << s.stray.size()
             << " times bytes waited before a command; " << s.split.size()
             << " replies of fixed length came in pieces.</p>";
        // The table is drawn only when there is something to list. Late replies to a command sent
        // again are never listed.
        if (foreign > 0 || !s.stray.empty() || !s.split.empty()) {
            page << "<table><tr><th>time</th><th>what</th></tr>";
            // Each kind of finding has its own counter, reset before the next kind, so each kind
            // shows at most kListed rows. With 30 stray byte runs the first 20 appear; the rest
            // are only counted in the paragraph above.
            size_t listed = 0;
            for (const auto& l : s.late)
                if (!l.sameCommand && listed++ < kListed)
                    page << "<tr><td>" << Seconds(l.t) << "</td><td>the reply to "
                         << Html(Name(l.ownerGate)) << " (after " << Ms(l.afterMs)
                         << ") was taken for " << Html(Name(l.takenBy)) << "</td></tr>";
            listed = 0;
            for (const auto& b : s.stray)
                if (listed++ < kListed)
                    page << "<tr><td>" << Seconds(b.t) << "</td><td>" << b.bytes
                         << " bytes after the reply to " << Html(Name(b.after))
                         << " waited for the next command</td></tr>";
            listed = 0;
            for (const auto& p : s.split)
                if (listed++ < kListed)
                    page << "<tr><td>" << Seconds(p.t) << "</td><td>the reply to "
                         << Html(Name(p.gate)) << " came in pieces: " << p.firstBytes << " of "
                         << p.expected << " bytes, the rest " << Ms(p.gapMs) << " later</td></tr>";
            page << "</table>";
        }
        page << "<h3>Gates</h3><ul>";
        // Unlike the text summary, an empty list is shown with "none".
        const auto list = [&](const char* what, const std::vector<std::string>& gates) {
            page << "<li>" << what << ": ";
            if (gates.empty()) page << "none";
            for (size_t i = 0; i < gates.size(); ++i)
                page << (i ? ", " : "") << Html(Name(gates[i]));
            page << "</li>";
        };
        list("the controller does not know", n.unknownGates);
        list("always failed", n.failingGates);
        page << "<li>slowest: ";
        for (size_t i = 0; i < n.slowestGates.size(); ++i)
            page << (i ? ", " : "") << Html(Name(n.slowestGates[i].first)) << " "
                 << Ms(n.slowestGates[i].second);
        // The timeline closes each station's section, after the gate lists.
        page << "</li></ul>\n" << Timeline(s) << "\n";
    }
    page << "<p><small>Made by zeloe report. A controller answers its commands in order: each "
            "reply is counted from the command it answers.</small></p></body></html>\n";
    return page.str();
}

}  // namespace zeloe::cli::report
