// Whether a number read as a double is a float: the tools print a float with nine significant
// digits, so the largest one prints as 3.4028235e38, a little above FLT_MAX as a double. Every
// number that rounds to a finite float is one; the same rule in every tool keeps what one
// prints readable by the others.
#pragma once

#include <cmath>
#include <limits>
#include <optional>

namespace zeloe::tools {

inline std::optional<float> AsFloat(double number) {
    // Half a unit in the last place above FLT_MAX: from there on a double rounds to infinity.
    constexpr double kRoundsToInfinity =
        static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    if (!std::isfinite(number) || std::fabs(number) >= kRoundsToInfinity) return std::nullopt;
    if (std::fabs(number) > std::numeric_limits<float>::max())
        return static_cast<float>(
            std::copysign(static_cast<double>(std::numeric_limits<float>::max()), number));
    return static_cast<float>(number);
}

}  // namespace zeloe::tools
