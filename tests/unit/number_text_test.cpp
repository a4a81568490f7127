// Value texts: the controller's float format and the decimal conversions, identical on both
// targets.
#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#if defined(_WIN32)
#include <float.h>
#endif

#include "base/number_text.h"
#include "base/text.h"

namespace zeloe {
namespace {

std::string FloatText(float value) {
    char text[kFloatTextSize];
    EXPECT_TRUE(FormatFloatText(value, text));
    return text;
}

TEST(FloatText, FollowsTheControllersRule) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {3.0f, "3."},
        {25.0f, "25."},
        {0.5f, "0.5"},
        {-2.25f, "-2.25"},
        {100000.0f, "100000."},
        {1234567.0f, "1234567"},
        {12345678.0f, "1.234568e+007"},
        {0.05f, "5.e-002"},
        {0.0f, "0."},
        {-0.0f, "0."},
        {1.1f, "1.1"},
        {1.5f, "1.5"},
        {-42.0f, "-42."},
        {0.1f, "0.1"},
        {0.12345678f, "0.1234568"},
        {9999999.0f, "9999999"},
        {10000000.0f, "1.e+007"},
        {1999.99951171875f, "2000."},  // rounding carries into a new digit
        {0.01f, "1.e-002"},            // 0.0099999998 carries into the exponent
        {0.099999994f, "9.999999e-002"},
        {1e-10f, "1.e-010"},
        {-3.4028235e38f, "-3.402823e+038"},
        {1.4e-45f, "1.401298e-045"},
        {123.456f, "123.456"},
        {2.5e-5f, "2.5e-005"},
    };
    for (const auto& c : cases) EXPECT_EQ(FloatText(c.value), c.text) << c.value;
}

TEST(FloatText, RoundsHalvesAwayFromZero) {
    // 0.5 exactly at the eighth significant digit: 1.0000005 is not a float, but 8.5 * 2^-n
    // values are. 1048576.5 has 8 significant digits and an exact half.
    EXPECT_EQ(FloatText(1048576.5f), "1048577");
    EXPECT_EQ(FloatText(-1048576.5f), "-1048577");
    EXPECT_EQ(FloatText(2097152.5f), "2097153");
}

TEST(FloatText, RefusesValuesThatAreNotFinite) {
    char text[kFloatTextSize];
    EXPECT_FALSE(FormatFloatText(std::numeric_limits<float>::infinity(), text));
    EXPECT_FALSE(FormatFloatText(-std::numeric_limits<float>::infinity(), text));
    EXPECT_FALSE(FormatFloatText(std::numeric_limits<float>::quiet_NaN(), text));
}

TEST(DecimalText, IntegersSaturateTheSameEverywhere) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -17xyz", -17},
        {"\t\n+8", 8},
        {"", 0},
        {"abc", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999", INT32_MIN},
        {"0012", 12},
        {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDecimalInt(c.text), c.value) << c.text;
}

TEST(DecimalText, FloatsRoundThroughDoubleToTheNearestFloat) {
    const struct {
        const char* text;
        float value;
    } cases[] = {
        {"12.5", 12.5f},    {" -0.001", -0.001f}, {"1.234568e+007", 12345680.0f},
        {"3.", 3.0f},       {".25", 0.25f},       {"+7", 7.0f},
        {"1e-2", 0.01f},    {"", 0.0f},           {"x1", 0.0f},
        {"42 rest", 42.0f}, {"1e-400", 0.0f},     {"123456789", 123456792.0f},
    };
    for (const auto& c : cases) {
        const float parsed = ParseFloatText(c.text);
        EXPECT_EQ(std::memcmp(&parsed, &c.value, 4), 0) << c.text << " gave " << parsed;
    }
    EXPECT_TRUE(std::isinf(ParseFloatText("1e999")));
    EXPECT_TRUE(std::isinf(ParseFloatText("-1e999")) && ParseFloatText("-1e999") < 0);
}

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The hard cases of "nearest double, then nearest float", as the float's bits, the same on
// both targets: ties, a text whose nearest double is itself a float tie (rounded to even, not
// up), denormals, the edge of the range, long digit strings, huge exponents, and what is no
// number.
TEST(DecimalText, HardCasesGiveTheSameBitsOnEveryTarget) {
    const std::string pi =
        "3.14159265358979323846264338327950288419716939937510582097494459"
        "2307816406286208998628034825342117067982148086513282306647093844";
    const struct {
        std::string text;
        uint32_t bits;
    } cases[] = {
        {"0.1", 0x3DCCCCCD},
        {"1.000000059604644775390625", 0x3F800000},       // a float tie: to even
        {"1.00000005960464477539062500001", 0x3F800000},  // its nearest double is that tie
        {"1.0000001788139343", 0x3F800002},               // 1 + 3 * 2^-24, tie: to even
        {"16777217", 0x4B800000},
        {"16777219", 0x4B800002},
        {"9007199254740993", 0x5A000000},  // a double tie: to even, then exact
        {"1.17549435e-38", 0x00800000},    // the smallest normal float
        {"2.350988561514728583455766e-38", 0x00FFFFFF},
        {"1e-45", 0x00000001},
        {"1.4e-45", 0x00000001},
        {"7.1e-46", 0x00000001},
        {"7e-46", 0x00000000},
        {"-7e-46", 0x80000000},
        {"1e-50", 0x00000000},
        {"3.4028234663852886e38", 0x7F7FFFFF},
        {"3.4028235677973362e38", 0x7F7FFFFF},
        {"3.4028235677973366e38", 0x7F800000},  // a tie above the largest float: infinity
        {"1e39", 0x7F800000},
        {"-1e39", 0xFF800000},
        {"1e999999999", 0x7F800000},
        {"1e-999999999", 0x00000000},
        {"0e999999", 0x00000000},
        {"0.000000000000000000000000000000000000000000000000000000000000000000001e69", 0x3F800000},
        {pi, 0x40490FDB},
        {std::string(300, '9'), 0x7F800000},
        {"0." + std::string(400, '0') + "1e400", 0x3DCCCCCD},
        {"1e+", 0x3F800000},
        {"5.", 0x40A00000},
        {".5", 0x3F000000},
        {" \t\n-12.5x", 0xC1480000},
        {"inf", 0x7F800000},
        {"-Infinity", 0xFF800000},
        {"nan", 0x7FC00000},
        {"-nan", 0xFFC00000},
        {"--5", 0},  // a second sign makes no number
        {"+-5", 0},
        {"-+5", 0},
        {"-", 0},
        {"- 5", 0},
        {"0x10", 0},
        {"e5", 0},
    };
    for (const auto& c : cases) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", ParseFloatBits(c.text.c_str()));
        char want[16];
        std::snprintf(want, sizeof want, "%08X", c.bits);
        EXPECT_STREQ(hex, want) << c.text;
    }
}

// Today's rule, as the C++ library's from_chars gives it (with the mend for a second sign),
// computed in double precision, as a reference for texts made up at random.
uint32_t ReferenceBits(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text == '-' || *text == '+') return 0;
#if defined(__i386__) && !defined(__SSE2_MATH__)
    uint16_t saved, precise = 0x027F;  // the x87 in double precision, as the driver has it
    asm volatile("fnstcw %0\n\tfldcw %1" : "=m"(saved) : "m"(precise));
#endif
    double value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    (void)stop;
    if (error == std::errc::result_out_of_range) {
        // Out of range: infinity or zero, by the exponent's sign as the text spells it.
        const char* e = std::strpbrk(text, "eE");
        value = e != nullptr && e[1] == '-' ? 0.0 : HUGE_VAL;
    } else if (error != std::errc()) {
        value = 0;
        negative = false;  // no number is 0, whatever sign stood before it
    }
    volatile float rounded = static_cast<float>(negative ? -value : value);
#if defined(__i386__) && !defined(__SSE2_MATH__)
    asm volatile("fldcw %0" : : "m"(saved));
#endif
    return Bits(rounded);
}

TEST(DecimalText, RandomTextsGiveWhatTheLibraryGives) {
    std::mt19937 random(2001);
    const char* pieces[] = {"0",   "1",     "5",    "9",    "12345678901234567890",
                            ".",   "e",     "E",    "-",    "+",
                            "e-4", "e+38",  "e-39", "e-45", "e308",
                            " ",   "00000", "inf",  "nan"};
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int parts = static_cast<int>(random() % 6) + 1;
        for (int p = 0; p < parts; ++p) text += pieces[random() % std::size(pieces)];
        ASSERT_EQ(ParseFloatBits(text.c_str()), ReferenceBits(text.c_str())) << text;
    }
    for (int i = 0; i < 200000; ++i) {
        // Digits, a point and an exponent near the edges of the float range.
        std::string text = std::to_string(random() % 100000000);
        text.insert(random() % text.size(), ".");
        text += "e" + std::to_string(static_cast<int>(random() % 100) - 50);
        ASSERT_EQ(ParseFloatBits(text.c_str()), ReferenceBits(text.c_str())) << text;
    }
}

// A host that unmasks floating-point exceptions (Delphi programs unmask overflow) and rounds
// toward zero: a controller's "1e39" gives infinity without a trap, "0.1" rounds to nearest,
// and the host finds its own settings, and no new exception flag, afterwards.
TEST(DecimalText, TheHostsFloatingPointSettingsNeitherTrapNorChangeTheResult) {
#if defined(_WIN32)
    const unsigned saved = _controlfp(0, 0);
    _clearfp();
    _controlfp(_RC_CHOP | _PC_64, _MCW_RC | _MCW_PC);
    _controlfp(_EM_INEXACT | _EM_UNDERFLOW | _EM_DENORMAL, _MCW_EM);  // overflow etc. trap
#else
    std::fenv_t saved;
    std::fegetenv(&saved);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TOWARDZERO);
    feenableexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
#endif
    const uint32_t huge = ParseFloatBits("1e39");
    const uint32_t tenth = ParseFloatBits("0.1");
    const uint32_t tiny = ParseFloatBits("1e-50");
#if defined(_WIN32)
    const unsigned after = _controlfp(0, 0);
    const unsigned flags = _statusfp();
    _clearfp();
    _controlfp(saved, ~0u);
    EXPECT_EQ(after & _MCW_RC, static_cast<unsigned>(_RC_CHOP));
    EXPECT_EQ(after & _MCW_EM, static_cast<unsigned>(_EM_INEXACT | _EM_UNDERFLOW | _EM_DENORMAL));
    constexpr unsigned kOverflowInvalidZeroDivide = 0x04 | 0x10 | 0x08;  // the _SW_ flags
    EXPECT_EQ(flags & kOverflowInvalidZeroDivide, 0u);
#else
    const int rounding = std::fegetround();
    const int flags = std::fetestexcept(FE_OVERFLOW | FE_INVALID | FE_DIVBYZERO);
    fedisableexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    EXPECT_EQ(rounding, FE_TOWARDZERO);
    EXPECT_EQ(flags, 0);
#endif
    EXPECT_EQ(huge, 0x7F800000u);
    EXPECT_EQ(tenth, 0x3DCCCCCDu);
    EXPECT_EQ(tiny, 0u);
}

}  // namespace
}  // namespace zeloe
