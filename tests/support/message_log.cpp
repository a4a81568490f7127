#include "support/message_log.h"

#include <gtest/gtest.h>

#include "host/message_catalogue.h"
#include "tolmar.h"

namespace zeloe::testing {

MessageLog::MessageLog() {
    TolmarSetSink(&MessageLog::Sink, this);
}
MessageLog::~MessageLog() {
    TolmarSetSink(nullptr, nullptr);
}

void MessageLog::Sink(void* context, int category, const char* format, const char* text) {
    // Every message the driver gives is an entry of its catalogue, with the entry's category.
    bool known = false;
    for (const MessageEntry* entry : kMessageCatalogue)
        known = known || (IsMessage(format, *entry) && entry->category == category);
    if (!known) ADD_FAILURE() << "a message outside the catalogue: [" << category << "] " << format;
    static_cast<MessageLog*>(context)->messages_.push_back({category, text});
}

std::vector<std::string> MessageLog::Texts() const {
    std::vector<std::string> texts;
    for (const auto& message : messages_) texts.push_back(message.text);
    return texts;
}

}  // namespace zeloe::testing
