// Never a command the host did not ask for: a table address whose index is mistyped must not
// reach the controller as another table, and a text must not carry a second command.
#include <gtest/gtest.h>

#include "support/driver_fixture.h"

namespace zeloe::testing {
namespace {

class UnaskedCommands : public DriverFixture {
  protected:
    UnaskedCommands() {
        FakeNet::Get().Serve("10.0.0.1", [](const std::string&) { return Answer(0, "5"); });
        StartOneStation();
    }
};

// The last four characters of a table gate, and of every block read, must be digits. Anything
// else is refused unsent, as a name too short to hold an index is: reads and block reads with
// result 1 and no message, writes with result 1 and the write failure messages.
TEST_F(UnaskedCommands, AMistypedTableIndexIsRefusedUnsent) {
    const struct {
        const char* address;
        int32_t hostType;
    } cases[] = {
        {"001GLEVELS12", 4},   {"001HFLOWS1", 3}, {"001INAMES00x3", 7},
        {"001GLEVELS-012", 4}, {"001GLEV", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        log.Clear();
        Access gate{c.address};
        gate.hostType = c.hostType;
        EXPECT_EQ(Read(gate), 1);
        EXPECT_TRUE(log.All().empty());
        gate.elementCount = 3;
        EXPECT_EQ(ReadBlock(gate), 1);
        EXPECT_TRUE(log.All().empty());
        EXPECT_EQ(gate.value[0], 0xEE);  // nothing stored
        gate.elementCount = 1;
        gate.value.assign(84, 'a');
        gate.value[83] = 0;
        EXPECT_EQ(Write(gate), 1);
        const std::string name = std::string(c.address).substr(4);
        EXPECT_EQ(log.All(), (std::vector<Message>{
                                 {8, "ZELOE: Failed to write data to PLC. Gate= " + name + "."},
                                 {8, "ZELOE: Error:  ."}}));
    }
    // A block read names a table by its last four digits, whatever the letter.
    Access speed{"001CSPEED"};
    speed.elementCount = 2;
    EXPECT_EQ(ReadBlock(speed), 1);
    EXPECT_TRUE(FakeNet::Get().sent.empty());
    // Four digits go out as before.
    Access level{"001GLEVELS0012"};
    EXPECT_EQ(Read(level), 0);
    EXPECT_EQ(FakeNet::Get().Commands(), (std::vector<std::string>{"12 }LEVELS TABLE@ .\r"}));
}

// A carriage return or line feed in a text to write would end the command early and make the
// rest a second one: refused unsent with the reason. Every other byte goes out as it is.
TEST_F(UnaskedCommands, ALineEndInATextIsRefusedUnsent) {
    const std::string smuggled = "hi\r77 ^SPEED @!";
    for (const std::string& text : {smuggled, std::string("hi\n"), std::string("\r")}) {
        for (const char* address : {"001EMSG", "001INAMES0002"}) {
            SCOPED_TRACE(address);
            log.Clear();
            Access gate{address};
            gate.hostType = 7;
            gate.value.assign(text.begin(), text.end());
            gate.value.push_back(0);
            EXPECT_EQ(Write(gate), 1);
            const std::string name = address[3] == 'E' ? "MSG" : "NAMES";
            EXPECT_EQ(log.All(),
                      (std::vector<Message>{
                          {8, "ZELOE: Failed to write data to PLC. Gate= " + name + "."},
                          {8, "ZELOE: Error: text holds a carriage return or line feed ."}}));
        }
    }
    EXPECT_TRUE(FakeNet::Get().sent.empty());
    Access tabs{"001EMSG"};
    tabs.hostType = 7;
    const std::string text = "a\tb \x1b[1m";
    tabs.value.assign(text.begin(), text.end());
    tabs.value.push_back(0);
    EXPECT_EQ(Write(tabs), 0);
    EXPECT_EQ(FakeNet::Get().Commands(), (std::vector<std::string>{"*MSG $IN\r" + text + "\r"}));
}

}  // namespace
}  // namespace zeloe::testing
