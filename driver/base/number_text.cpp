#include "base/number_text.h"

#include <fast_float.h>

#include <cstring>

#include "base/text.h"

namespace zeloe {
namespace {

// The floating-point environment of one conversion: round to nearest, every exception masked
// and, on the x87, arithmetic in double precision, whatever the host process has set. A host
// may unmask overflow (Delphi programs do), which a controller's "1e39" would otherwise raise
// inside the driver, and a mingw or Borland program runs the x87 in extended precision, which
// could round a result twice. The host's environment, flags included, comes back at the end.
#if defined(__i386__) && !defined(__SSE2_MATH__)
class FloatEnvironment {
  public:
    FloatEnvironment() {
        // fnstenv also masks every exception; then double precision and round to nearest.
        static constexpr uint16_t kControl = 0x027F;
        asm volatile("fnstenv %0\n\tfldcw %1" : "=m"(saved_) : "m"(kControl) : "memory");
    }
    ~FloatEnvironment() { asm volatile("fldenv %0" : : "m"(saved_) : "memory"); }

  private:
    uint8_t saved_[28];
};
#elif defined(__x86_64__) || defined(__SSE2_MATH__)
class FloatEnvironment {
  public:
    FloatEnvironment() {
        static constexpr uint32_t kControl = 0x1F80;  // every exception masked, round to nearest
        asm volatile("stmxcsr %0\n\tldmxcsr %1" : "=m"(saved_) : "m"(kControl) : "memory");
    }
    ~FloatEnvironment() { asm volatile("ldmxcsr %0" : : "m"(saved_) : "memory"); }

  private:
    uint32_t saved_;
};
#else
// Another CPU has another floating-point environment, which the conversions would then run in
// as the host left it: write its FloatEnvironment before building there.
#error "no FloatEnvironment for this CPU: the conversions need one"
#endif

// The bits of a float: sign, 8 exponent bits, 23 fraction bits.
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kExponentBits = 0x7F800000u;
constexpr uint32_t kFractionBits = 0x007FFFFFu;

// The exact decimal digits of a float. Every float is m * 2^k with m < 2^24, so its decimal
// expansion is m * 2^k (k >= 0) or m * 5^-k / 10^-k (k < 0), at most 112 digits; the digits
// come from a small base-10^9 big number.
struct ExactDecimal {
    char digits[128];  // significant digits, most significant first, no leading zero
    int count = 0;
    int exponent = -1;  // decimal exponent of digits[0]
};

void ToExactDecimal(uint32_t bits, ExactDecimal& out) {
    // A finite float is mantissa * 2^k: the fraction with its hidden bit (none for denormals).
    const uint32_t biased = (bits & kExponentBits) >> 23;
    uint32_t mantissa = bits & kFractionBits;
    int k = -149;
    if (biased != 0) mantissa |= 0x00800000u, k = static_cast<int>(biased) - 150;
    if (mantissa == 0) return;
    while ((mantissa & 1u) == 0) mantissa >>= 1, ++k;

    uint32_t limbs[16] = {mantissa % 1000000000u, mantissa / 1000000000u};
    int used = limbs[1] != 0 ? 2 : 1;
    const uint32_t factor = k >= 0 ? 2 : 5;
    for (int step = 0; step < (k >= 0 ? k : -k); ++step) {
        uint64_t carry = 0;
        for (int i = 0; i < used; ++i) {
            uint64_t product = static_cast<uint64_t>(limbs[i]) * factor + carry;
            limbs[i] = static_cast<uint32_t>(product % 1000000000u);
            carry = product / 1000000000u;
        }
        if (carry != 0) limbs[used++] = static_cast<uint32_t>(carry);
    }

    char all[16 * 9];
    int length = 0;
    for (int i = used - 1; i >= 0; --i) {
        char group[9];
        uint32_t limb = limbs[i];
        for (int d = 8; d >= 0; --d) group[d] = static_cast<char>('0' + limb % 10), limb /= 10;
        for (char c : group) all[length++] = c;
    }
    int first = 0;
    while (first < length - 1 && all[first] == '0') ++first;
    int last = length;
    while (last > first + 1 && all[last - 1] == '0') --last;
    out.count = last - first;
    std::memcpy(out.digits, all + first, static_cast<size_t>(out.count));
    // The integer has length - first digits; dividing by 10^-k moves the point.
    out.exponent = (length - first - 1) + (k < 0 ? k : 0);
}

// Rounds to `keep` significant digits, halves away from zero; the exact expansion makes "the
// first dropped digit is 5 or more" the whole rule. Returns the exponent after rounding.
int RoundDigits(const ExactDecimal& exact, int keep, char* rounded) {
    for (int i = 0; i < keep; ++i) rounded[i] = i < exact.count ? exact.digits[i] : '0';
    int exponent = exact.exponent;
    if (keep < exact.count && exact.digits[keep] >= '5') {
        int i = keep - 1;
        while (i >= 0 && rounded[i] == '9') rounded[i--] = '0';
        if (i >= 0) {
            ++rounded[i];
        } else {
            // 9.999...5 becomes 10.00...: one more digit before the point.
            for (int j = keep - 1; j > 0; --j) rounded[j] = rounded[j - 1];
            rounded[0] = '1';
            ++exponent;
        }
    }
    return exponent;
}

void TrimFractionZeros(char* text) {
    if (std::strchr(text, '.') == nullptr) return;
    char* e = std::strchr(text, 'e');
    char* end = e != nullptr ? e : text + std::strlen(text);
    char* stop = end;
    while (stop[-1] == '0') --stop;
    std::memmove(stop, end, std::strlen(end) + 1);
}

}  // namespace

bool FormatFloatText(float value, char (&text)[kFloatTextSize]) {
    // On the bits alone: no floating-point instruction, so no host setting can trap here.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    if ((bits & kExponentBits) == kExponentBits) return false;  // infinite or not a number
    ExactDecimal exact;
    ToExactDecimal(bits, exact);
    TextBuilder out(text, kFloatTextSize);
    if ((bits & kSignBit) != 0 && (bits & ~kSignBit) != 0) out.Byte('-');

    char digits[9];
    const int e = exact.exponent;  // -1 for zero
    if (e >= -1 && e <= 6) {
        // Fixed notation: N = value * 10^decimals rounded to an integer has 7 digits, or 8
        // when rounding carried (99999.996 -> 10000000 with 2 decimals -> "100000.").
        const int decimals = 6 - e;
        int length = 7;
        if (RoundDigits(exact, 7, digits) != e) digits[length++] = '0';
        if (length <= decimals) {
            out.Byte('0');
        } else {
            for (int i = 0; i < length - decimals; ++i) out.Byte(digits[i]);
        }
        if (decimals > 0) {
            out.Byte('.');
            for (int i = length; i < decimals; ++i) out.Byte('0');
            for (int i = length > decimals ? length - decimals : 0; i < length; ++i)
                out.Byte(digits[i]);
        }
    } else {
        const int exponent = RoundDigits(exact, 7, digits);
        out.Byte(digits[0]).Byte('.');
        for (int i = 1; i < 7; ++i) out.Byte(digits[i]);
        out.Byte('e').Byte(exponent < 0 ? '-' : '+');
        const int magnitude = exponent < 0 ? -exponent : exponent;
        out.Decimal(magnitude, 3);
    }
    TrimFractionZeros(text);
    return true;
}

uint32_t ParseFloatBits(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    if (*text == '-' || *text == '+') return 0;  // a second sign makes no number
    const char* end = text + BoundedLength(text, kMaxFloatTextLength);

    uint32_t bits;
    {
        FloatEnvironment environment;
        // The nearest double; beyond the range, infinity or zero. What is no number is 0, with
        // or without a sign before it.
        double value = 0;
        if (fast_float::from_chars(text, end, value).ec != std::errc()) return 0;
        // Then the nearest float, stored before the host's environment comes back.
        const float rounded = static_cast<float>(negative ? -value : value);
        std::memcpy(&bits, &rounded, sizeof bits);
        asm volatile("" : : "m"(bits) : "memory");
    }
    return bits;
}

}  // namespace zeloe
