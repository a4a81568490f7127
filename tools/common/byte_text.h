// Controller traffic as people read it: the bytes as text (carriage returns as \r, other
// unprintable bytes as \xNN, backslash and quote escaped so the text can stand in quotes or
// JSON), as hex, and as Latin-1 read into UTF-8. Shared by the simulator, the tap, captures and
// the bridge.
#pragma once

#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace zeloe::tools {

inline std::string PrintableBytes(const std::string& bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) {
        if (c == '\r')
            out << "\\r";
        else if (c == '\\' || c == '"')
            out << '\\' << c;
        else if (c >= 32 && c < 127)
            out << c;
        else
            out << "\\x" << std::hex << std::setw(2) << std::setfill('0') << int(c) << std::dec;
    }
    return out.str();
}

// Two hex digits per byte, separated by blanks.
inline std::string HexBytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) hex += ' ';
        const auto c = static_cast<unsigned char>(bytes[i]);
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Bytes as UTF-8 text that loses nothing: byte N becomes the character U+00NN (Latin-1). Used
// where controller bytes go into JSON or TOML.
inline std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// Back again; nothing when the text is no UTF-8 or holds a character beyond U+00FF.
inline std::optional<std::string> Utf8ToLatin1(std::string_view text) {
    std::string bytes;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            bytes += static_cast<char>(byte);
            continue;
        }
        // Only the two-byte forms of U+0080..U+00FF.
        if ((byte != 0xC2 && byte != 0xC3) || at + 1 >= text.size()) return std::nullopt;
        const auto next = static_cast<unsigned char>(text[at + 1]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        bytes += static_cast<char>(((byte & 0x03) << 6) | (next & 0x3F));
        ++at;
    }
    return bytes;
}

// Whether the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
inline bool IsUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        size_t length;
        unsigned min;
        unsigned code;
        if (byte < 0x80) {
            ++at;
            continue;
        } else if (byte >= 0xC2 && byte <= 0xDF) {
            length = 2, min = 0x80, code = byte & 0x1F;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            length = 3, min = 0x800, code = byte & 0x0F;
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            length = 4, min = 0x10000, code = byte & 0x07;
        } else {
            return false;
        }
        if (at + length > text.size()) return false;
        for (size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) return false;
            code = code << 6 | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        at += length;
    }
    return true;
}

// A text typed on a command line, as the controller's bytes: UTF-8 becomes Latin-1; bytes that
// are no UTF-8 come from a Latin-1 terminal and are taken as they are. Nothing when the text is
// UTF-8 with a character beyond Latin-1, which no controller text can hold.
inline std::optional<std::string> TypedTextAsLatin1(const std::string& typed) {
    if (auto latin1 = Utf8ToLatin1(typed)) return latin1;
    if (IsUtf8(typed)) return std::nullopt;
    return typed;
}

}  // namespace zeloe::tools
