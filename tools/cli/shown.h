// Text from outside (controller replies, driver messages that quote them, gate lists, station
// files) as it may reach a terminal: every byte outside printable ASCII is shown as \xNN, so
// that no escape sequence in it takes effect.
#pragma once

#include <cstdio>
#include <string>

namespace zeloe::cli {

inline std::string Shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// A controller's text (Latin-1 bytes) as UTF-8 for a terminal or a file: its letters as they
// are (Grüße, 25°C), every control byte shown as Shown shows it.
inline std::string ShownText(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += Shown(std::string(1, static_cast<char>(c)));
        }
    }
    return out;
}

}  // namespace zeloe::cli
