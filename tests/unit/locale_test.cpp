// A host that switched its C runtime to a decimal-comma locale: the driver still reads
// "21.5" as 21.5 and writes 21.5 as "21.5", because its number texts never ask the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "support/driver_fixture.h"

namespace zeloe::testing {
namespace {

class HostLocale : public DriverFixture {
  protected:
    // The German locale under the names the C runtimes know it by (on Linux the test suite
    // generates it into the build folder and points LOCPATH there).
    bool SwitchToDecimalComma() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"})
            if (std::setlocale(LC_ALL, name) != nullptr) return true;
        return false;
    }
    ~HostLocale() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(HostLocale, FloatsKeepTheirPointInADecimalCommaLocale) {
    FakeNet::Get().ServeInOrder("10.0.0.1", {Answer(0, "21.5"), Answer(0, "")});
    StartOneStation();
    ASSERT_TRUE(SwitchToDecimalComma()) << "no German locale (on Linux: LOCPATH, localedef)";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    ASSERT_EQ(std::strtod("21.5", nullptr), 21.0);  // the C runtime itself now stops at the point

    Access setpoint{"001DSETPT"};
    setpoint.hostType = 3;
    ASSERT_EQ(Read(setpoint), 0);
    float value;
    std::memcpy(&value, setpoint.value.data(), 4);
    EXPECT_EQ(value, 21.5f);

    const float written = 21.5f;
    std::memcpy(setpoint.value.data(), &written, 4);
    ASSERT_EQ(Write(setpoint), 0);
    EXPECT_EQ(FakeNet::Get().Commands().back(), "21.5 ^SETPT @!\r");
}

}  // namespace
}  // namespace zeloe::testing
