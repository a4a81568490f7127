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

std::string PeerFailure(const std::error_code& error) {
    if (error == asio::error::eof) return "hung up";
    if (error == asio::error::connection_reset) return "reset the connection";
    if (error == asio::error::connection_aborted) return "aborted the connection";
    if (error == asio::error::broken_pipe) return "hung up before all was sent";
    if (error == asio::error::connection_refused)
        return "refused the connection (nothing listens there)";
    if (error == asio::error::timed_out) return "did not answer in time";
    if (error == asio::error::host_unreachable || error == asio::error::network_unreachable)
        return "cannot be reached";
    std::string text = error.message();
    while (!text.empty() &&
           (text.back() == '.' || text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "failed (error " + std::to_string(error.value()) + ")" : text;
}

}  // namespace zeloe::net
