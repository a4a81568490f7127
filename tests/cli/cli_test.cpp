// The command-line host's own rules: gate lists as Windows editors save them, refusals named
// before the driver is called, verification of a write, and text kept off the terminal.
#include <gtest/gtest.h>

#include <cstring>

#include "checks.h"
#include "commands.h"
#include "gate/kinds.h"
#include "gate_list.h"
#include "late_replies.h"
#include "shown.h"
#include "support/work_dir.h"
#include "values.h"

namespace zeloe::cli {
namespace {

// Builds UTF-16 bytes from ASCII text: a byte-order mark (FF FE for little-endian, FE FF for
// big-endian), then each char as one code unit with a zero byte after it (little) or before it
// (big). For example, "A" little-endian gives FF FE 41 00. It only works for characters below
// 0x80.
std::string Utf16(const std::string& text, bool little) {
    std::string out = little ? std::string("\xff\xfe") : std::string("\xfe\xff");
    for (char c : text) {
        out += little ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return out;
}

// A value that came only after a time-out is counted each time and named once per gate, with a
// time-out that would let it come in time; failures and timely values are not late.
TEST(LateReplies, CountedEachTimeAndNamedOncePerGate) {
    LateReplies late(1000);
    std::optional<std::string> warning;
    // A reply within the time-out (3 ms, flag false) is not late, and result 2 is a failure even
    // at 3020 ms. So both calls return false and leave the warning unset.
    EXPECT_FALSE(late.Note("001CFAST", 0, 3.0, false, &warning));
    EXPECT_FALSE(late.Note("001CDEAD", 2, 3020.0, true, &warning));
    EXPECT_FALSE(warning.has_value());
    // 1301.2 ms is shown as 1302, so the reply time is rounded up. The suggested 2000 ms is the
    // next whole second above the time with some margin.
    EXPECT_TRUE(late.Note("001CSLOW", 0, 1301.2, true, &warning));
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning,
              "001CSLOW answered only after the time-out of 1000 ms (its reply came after about "
              "1302 ms): raise the time-out to 2000 ms or more, so that a late reply does not cost "
              "a time-out and a retry");
    // The warning is cleared so that the next check shows whether Note sets it again, not the text
    // left over from the first warning.
    warning.reset();
    EXPECT_TRUE(late.Note("001CSLOW", 0, 1400.0, true, &warning));
    EXPECT_FALSE(warning.has_value());
    // 1999 ms gives 3000 rather than 2000, so the suggestion adds margin before rounding up to a
    // whole second.
    EXPECT_EQ(LateReplies::Suggested(1999.0), 3000);
}

TEST(GateList, ReadsWhatWindowsEditorsSave) {
    const std::string list = "001CSPEED\r\n001DSETPT 3 rw\r\n# a comment\r\n001INAMES0002\r\n";
    // The same list as plain UTF-8, UTF-8 with a byte-order mark, and UTF-16 in both byte orders.
    // Every form must give the same three gates.
    for (const std::string& content :
         {list, "\xef\xbb\xbf" + list, Utf16(list, true), Utf16(list, false)}) {
        // A fresh work directory for each encoding, so no file carries over from the previous one.
        testing::WorkDir work;
        work.Write("gates.txt", content);
        std::vector<GateEntry> gates;
        const auto problem = ReadGateList((work.Path() / "gates.txt").string(), gates);
        // The text after << is built only when the assertion fails, which is when a problem is
        // present.
        ASSERT_FALSE(problem.has_value()) << *problem;
        ASSERT_EQ(gates.size(), 3u);
        EXPECT_EQ(gates[0].address, "001CSPEED");
        EXPECT_EQ(gates[0].hostType, 4);
        EXPECT_EQ(gates[1].hostType, 3);
        EXPECT_TRUE(gates[1].writable);
        EXPECT_EQ(gates[2].hostType, 7);
        EXPECT_EQ(gates[2].line, 4);
    }
}

// A gate list written as `file` is refused with a text that holds `why`.
void ExpectRefused(const std::string& file, const std::string& content, const std::string& why) {
    // The cases run in a loop, so the trace labels each failure with the content that caused it.
    SCOPED_TRACE(content);
    testing::WorkDir work;
    work.Write(file, content);
    std::vector<GateEntry> gates;
    const auto problem = ReadGateList((work.Path() / file).string(), gates);
    ASSERT_TRUE(problem.has_value());
    // A substring search, so each case names only the part of the message that matters.
    EXPECT_NE(problem->find(why), std::string::npos) << *problem;
}

TEST(GateList, RefusesWithTheLine) {
    const struct {
        std::string content;
        std::string why;
    } cases[] = {
        {"001CSPEED notanumber\n", "gates.txt:1: \"notanumber\" is no host data type"},
        {"001CSPEED\n001DSETPT 99\n", "gates.txt:2: host data type 99 is none of"},
        {"001QFOO\n", "gates.txt:1: unknown type letter in 001QFOO"},
        {"01CSPEED\n", "does not begin with a station number"},
        {"001CSP\x1b[2JED\n", "holds a blank, tab, control character or DEL"},
        {"\n# nothing\n", "no gate in the list"},
        {"001CSPEED 4 4\n", "\"4\" is no host data type"},
    };
    for (const auto& c : cases) ExpectRefused("gates.txt", c.content, c.why);
    std::vector<GateEntry> gates;
    testing::WorkDir work;
    // The work directory's own path is passed as the list file.
    EXPECT_NE(ReadGateList(work.Path().string(), gates)->find("a directory"), std::string::npos);
#if !defined(_WIN32)
    // /dev/zero is not a regular file and yields endless bytes. The check runs only off Windows,
    // which has no such path.
    EXPECT_NE(ReadGateList("/dev/zero", gates)->find("not a regular file"), std::string::npos);
#endif
}

TEST(GateList, KeysNameScaleAndPaceAGate) {
    testing::WorkDir work;
    work.Write("gates.txt",
               "001CSPEED rw name=Line4/Speed unit=rpm deadband=0.5 every=5s device=Mixer\n"
               "001DSETPT 3 every=250ms\n001EMSG every=2min # a comment\n");
    std::vector<GateEntry> gates;
    const auto problem = ReadGateList((work.Path() / "gates.txt").string(), gates);
    ASSERT_FALSE(problem.has_value()) << *problem;
    ASSERT_EQ(gates.size(), 3u);
    EXPECT_TRUE(gates[0].writable);
    EXPECT_EQ(gates[0].Name(), "Line4/Speed");
    EXPECT_EQ(gates[0].unit, "rpm");
    EXPECT_EQ(gates[0].deadband, 0.5);
    // every= takes ms, s or min: 5s is 5000, 250ms is 250 and 2min is 120000.
    EXPECT_EQ(gates[0].everyMs, 5000);
    EXPECT_EQ(gates[0].device, "Mixer");
    EXPECT_EQ(gates[1].Name(), "001DSETPT");  // no name: the address
    EXPECT_EQ(gates[1].hostType, 3);
    EXPECT_EQ(gates[1].everyMs, 250);
    // Without deadband= the value is negative.
    EXPECT_LT(gates[1].deadband, 0);
    // The trailing "# a comment" after the keys is dropped.
    EXPECT_EQ(gates[2].everyMs, 120000);
    const struct {
        std::string content;
        std::string why;
    } cases[] = {
        {"001CSPEED name=\n", "bad.txt:1: name= without a value"},
        {"001CSPEED name=a name=b\n", "name= given twice"},
        {"001CSPEED deadband=-1\n", "deadband=-1: a number 0 or above"},
        {"001CSPEED deadband=nan\n", "deadband=nan: a number 0 or above"},
        {"001EMSG deadband=1\n", "deadband= is for a float or integer gate"},
        {"001CSPEED every=0s\n", "every=0s: a time such as"},
        {"001CSPEED every=2d\n", "every=2d: a time such as"},
        {"001CSPEED every=1441min\n", "at most a day"},
        {"001CSPEED size=3\n", "\"size=\" is no key"},
        {"001CSPEED name=a 4\n", "\"4\" is no host data type"},
    };
    // The file is named bad.txt so each message must start with the list's own file name.
    for (const auto& c : cases) ExpectRefused("bad.txt", c.content, c.why);
}

TEST(Checks, RefusalsAreNamedBeforeTheDriverIsCalled) {
    EXPECT_FALSE(AddressProblem("001CSPEED").has_value());
    // Trailing blanks are accepted, unlike a blank or tab inside the address.
    EXPECT_FALSE(AddressProblem("001CSPEED   ").has_value());
    // "001C" plus 29 X is 33 characters and too long. Station 999 and the two-digit station 01 are
    // refused too.
    for (const std::string& address :
         {"001C" + std::string(29, 'X'), std::string("001CSP ED"), std::string("001CSP\tED"),
          std::string("001CSP\x1b"
                      "ED"),
          std::string("001CSP\x7f"), std::string("999CSPEED"), std::string("01CSPEED")})
        EXPECT_TRUE(AddressProblem(address).has_value()) << Shown(address);
    EXPECT_TRUE(HostTypeProblem(99).has_value());
    EXPECT_FALSE(HostTypeProblem(7).has_value());
    // A C gate with host type 3 is refused; the message names the type it pairs with, 4.
    EXPECT_NE(RefusalReason("001CSPEED", 1, 3, false)->find("pairs with host data type 4"),
              std::string::npos);
    EXPECT_NE(RefusalReason("001GLEVELS12", 1, 4, false)->find("four index digits"),
              std::string::npos);
    // With the last argument true, even a C address needs four index digits. A G address needs
    // them either way.
    EXPECT_NE(RefusalReason("001CSPEED", 1, 4, true)->find("four index digits"), std::string::npos);
    EXPECT_FALSE(RefusalReason("001GLEVELS0012", 1, 4, true).has_value());
    // The same block address stores elements with host type 4 but not with 3.
    EXPECT_TRUE(BlockStoresElements("001GLEVELS0000", 1, 4));
    EXPECT_FALSE(BlockStoresElements("001GLEVELS0000", 1, 3));
    // The index is read from the trailing four digits: "0004" gives 4.
    EXPECT_EQ(ElementIndex("001GLEVELS0004"), 4);
}

TEST(Verification, SaysWhetherTheReadBackIsWhatWasWritten) {
    ValueBuffer wrote{}, read{};
    // The blanks on either side are trimmed, so " 21.5" and "21.5 " verify as equal.
    ASSERT_FALSE(ParseValue(HostFloat, " 21.5", wrote).has_value());
    ASSERT_FALSE(ParseValue(HostFloat, "21.5 ", read).has_value());
    EXPECT_EQ(Verification(HostFloat, wrote, read), "verified");
    ASSERT_FALSE(ParseValue(HostFloat, "21.500002", read).has_value());
    // The read-back 21.500002 as a float is printed with enough digits to show it differs from
    // 21.5.
    EXPECT_EQ(Verification(HostFloat, wrote, read), "differs: wrote 21.5, read 21.5000019");
    // 100 characters were written, but only the first 80 go to the driver, so the comparison stops
    // at 80.
    const std::string longText(100, 't');
    ASSERT_FALSE(ParseValue(HostText, longText, wrote).has_value());
    ASSERT_FALSE(ParseValue(HostText, longText.substr(0, 80), read).has_value());
    EXPECT_EQ(Verification(HostText, wrote, read),
              "verified (compared as the first 80 characters, which is what the driver sent)");
    ASSERT_FALSE(ParseValue(HostText, "hi\x1b[2J", read).has_value());
    ASSERT_FALSE(ParseValue(HostText, "hi", wrote).has_value());
    // The escape byte is shown as \x1b so the text cannot act on the terminal.
    EXPECT_EQ(Verification(HostText, wrote, read), "differs: wrote hi, read hi\\x1b[2J");
    ASSERT_FALSE(ParseValue(HostOnOff, "on", wrote).has_value());
    ASSERT_FALSE(ParseValue(HostOnOff, "1", read).has_value());
    // "on" and "1" parse to the same on/off value.
    EXPECT_EQ(Verification(HostOnOff, wrote, read), "verified");
}

}  // namespace
}  // namespace zeloe::cli
