// The driver's messages of each gate, published so that they inform rather than flood: a message
// goes out the first time a read of the gate gives it; while later reads give it again it is
// counted, and published again (with the count) after --refresh or when a read no longer gives
// it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zeloe::cli::bridge {

struct DriverText {
    int category;
    std::string text;
};

struct ToPublish {
    int category;
    std::string text;
    int repeated;  // times it came since last published (0: the first time)
    bool ended;    // it no longer comes
};

class MessageFilter {
  public:
    explicit MessageFilter(int64_t refreshMs) : refreshMs_(refreshMs) {}

    // The messages one read of `gate` gave; returns what to publish now, in order.
    std::vector<ToPublish> Read(const std::string& gate, const std::vector<DriverText>& messages,
                                int64_t nowMs);

  private:
    struct Seen {
        int category;
        int repeated = 0;  // since last published
        int64_t publishedMs = 0;
        bool inLastRead = false;
    };
    int64_t refreshMs_;
    // By gate, then by text.
    std::map<std::string, std::map<std::string, Seen>> seen_;
};

}  // namespace zeloe::cli::bridge
