// Value texts of the controller language, the same on every platform and in every locale.
#pragma once

#include <cstdint>
#include <cstring>

namespace zeloe {

constexpr int kFloatTextSize = 24;

// A float as the controller takes it: at most 7 significant digits, fixed notation for decimal
// exponents -1..6 and d.dddddde+NNN otherwise, halves rounded away from zero, zeros trailing
// the fraction removed but the point kept ("3.", "5.e-002", "1234567"). False for a value that
// is not finite (nothing is written then).
bool FormatFloatText(float value, char (&text)[kFloatTextSize]);

// The most characters of a float text looked at.
constexpr int kMaxFloatTextLength = 512;

// The C library's decimal text-to-number rule (white space, one optional sign, digits, point,
// exponent; "inf", "infinity" and "nan" in any case), rounded to the nearest double and then
// to the nearest float, as strtod and a cast would, in every locale and whatever the host set
// for floating point. Beyond the range of a double: infinity or zero. No number (a second sign
// included): 0. Gives the float's bits, so that no floating-point register carries it.
uint32_t ParseFloatBits(const char* text);

inline float ParseFloatText(const char* text) {
    const uint32_t bits = ParseFloatBits(text);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace zeloe
