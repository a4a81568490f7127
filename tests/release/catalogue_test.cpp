// The driver's message catalogue, its sources and docs/messages.md cannot drift apart: every
// entry is documented with its exact text and category, every documented text is an entry, and
// the driver hands err nothing but catalogue entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "host/message_catalogue.h"

namespace {

std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first two columns of every table row of docs/messages.md: the text between its
// backticks, and the category.
std::map<std::string, int> DocumentedMessages() {
    std::map<std::string, int> messages;
    std::ifstream in(ZELOE_SOURCE_DIR "/docs/messages.md");
    const std::regex row(R"(^\| `([^`]+)` \| (\d+) \|)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row)) messages[m[1].str()] = std::stoi(m[2].str());
    }
    return messages;
}

TEST(MessageCatalogue, IsExactlyWhatTheDocumentationLists) {
    const auto documented = DocumentedMessages();
    std::set<std::string> catalogue;
    for (const zeloe::MessageEntry* entry : zeloe::kMessageCatalogue) {
        EXPECT_TRUE(catalogue.insert(entry->format).second) << "twice: \"" << entry->format << "\"";
        const auto it = documented.find(entry->format);
        if (it == documented.end()) {
            ADD_FAILURE() << "not in docs/messages.md: \"" << entry->format << "\"";
        } else {
            EXPECT_EQ(it->second, entry->category) << "category of \"" << entry->format << "\"";
        }
    }
    for (const auto& [text, category] : documented)
        EXPECT_TRUE(catalogue.count(text))
            << "documented but not in the catalogue: \"" << text << "\"";
}

// The driver reports through the catalogue only: no source of it calls err itself (but the
// one function that passes an entry on), and none spells a message out.
TEST(MessageCatalogue, IsTheDriversOnlyWayToReport) {
    const std::regex directCall(R"(\berr\s*\()");
    const std::regex messageText(R"re("( ?ZELOE[^_]|ZelOE|DisConnect))re");
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(ZELOE_SOURCE_DIR "/driver")) {
        const auto extension = file.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        const std::string name = file.path().filename().string();
        const std::string text = Read(file.path());
        if (name != "messages.h") {
            EXPECT_FALSE(std::regex_search(text, directCall)) << file.path() << " calls err";
        }
        if (name != "message_catalogue.h") {
            EXPECT_FALSE(std::regex_search(text, messageText))
                << file.path() << " spells out a message";
        }
    }
}

}  // namespace
