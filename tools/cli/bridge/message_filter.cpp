/*
 * Turns each read of a gate's driver messages into what to publish: a new text goes out at once,
 * repeats are counted and published again once refreshMs_ has passed, and a text a read no longer
 * gives is forgotten, with a last ended entry when repeats were still pending.
 */
#include "message_filter.h"

namespace zeloe::cli::bridge {

std::vector<ToPublish> MessageFilter::Read(const std::string& gate,
                                           const std::vector<DriverText>& messages, int64_t nowMs) {
    std::vector<ToPublish> out;
    auto& known = seen_[gate];
    // Clearing every flag first lets the sweep below tell which texts this read gave.
    for (auto& [text, seen] : known) seen.inLastRead = false;
    for (const DriverText& message : messages) {
        auto [it, first] = known.try_emplace(message.text, Seen{message.category});
        Seen& seen = it->second;
        if (seen.inLastRead) continue;  // twice in one read (the retries' messages): once
        seen.inLastRead = true;
        if (first) {
            seen.publishedMs = nowMs;
            out.push_back({message.category, message.text, 0, false});
            continue;
        }
        ++seen.repeated;
        // With refreshMs_ 60000 and a first publication at 1000, repeats at 30000 and 61000 give
        // one entry at 61000 with repeated 2.
        if (nowMs - seen.publishedMs >= refreshMs_) {
            out.push_back({message.category, message.text, seen.repeated, false});
            seen.repeated = 0;
            seen.publishedMs = nowMs;
        }
    }
    for (auto it = known.begin(); it != known.end();) {
        if (it->second.inLastRead) {
            ++it;
            continue;
        }
        if (it->second.repeated > 0)
            out.push_back({it->second.category, it->first, it->second.repeated, true});
        it = known.erase(it);
    }
    return out;
}

}  // namespace zeloe::cli::bridge
