#include "net.h"

namespace zeloe::net {

std::optional<asio::ip::address_v4> ParseIpv4(const std::string& text) {
    asio::ip::address_v4::bytes_type bytes{};
    size_t at = 0;
    for (size_t part = 0; part < 4; ++part) {
        if (part > 0 && (at >= text.size() || text[at++] != '.')) return std::nullopt;
        unsigned value = 0;
        size_t digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            value = value * 10 + static_cast<unsigned>(text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
        bytes[part] = static_cast<unsigned char>(value);
    }
    if (at != text.size()) return std::nullopt;
    return asio::ip::address_v4(bytes);
}

std::optional<std::string> NotServable(const std::string& text, bool anyAddress) {
    const auto address = ParseIpv4(text);
    if (!address) return "\"" + text + "\" is not an IPv4 address (four dotted numbers 0..255)";
    if (!anyAddress && !address->is_loopback())
        return text + " is not a loopback address (127.0.0.0/8); --any-address allows it";
    return std::nullopt;
}

}  // namespace zeloe::net
