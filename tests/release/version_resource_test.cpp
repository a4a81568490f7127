// The version resource of the built zeloe.dll, read back by parsing the PE file: file and
// product version 5.30 with the build number, product name, description and file name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entry/version.h"
#include "pe_file.h"

namespace {

using zeloe::testing::PeFile;

std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The value that follows a key of the string table (both zero-terminated UTF-16, the value
// aligned to four bytes).
std::string StringValue(const std::vector<uint8_t>& resource, const std::string& key) {
    const std::u16string wanted = Utf16(key) + u'\0';
    const auto* begin = resource.data();
    for (size_t at = 0; at + wanted.size() * 2 <= resource.size(); at += 2) {
        if (std::memcmp(begin + at, wanted.data(), wanted.size() * 2) != 0) continue;
        size_t value = (at + wanted.size() * 2 + 3) & ~size_t{3};
        std::string text;
        for (; value + 1 < resource.size() && (resource[value] || resource[value + 1]); value += 2)
            text += static_cast<char>(resource[value]);
        return text;
    }
    return "";
}

TEST(VersionResource, ZeloeDllCarriesTheProjectVersion) {
    const std::string dll = ZELOE_WIN32_DLL;
    if (!std::filesystem::exists(dll)) GTEST_SKIP() << dll << " not built (cmake --preset win32)";
    const auto resource = PeFile(dll).VersionResource();
    ASSERT_FALSE(resource.empty()) << "no version resource in " << dll;

    // VS_FIXEDFILEINFO follows the key "VS_VERSION_INFO" and its padding.
    size_t fixed = 0;
    for (size_t at = 0; at + 4 <= resource.size(); at += 4) {
        uint32_t word;
        std::memcpy(&word, resource.data() + at, 4);
        if (word == 0xFEEF04BD) {
            fixed = at;
            break;
        }
    }
    ASSERT_NE(fixed, 0u) << "no fixed file information";
    uint32_t fields[6];
    std::memcpy(fields, resource.data() + fixed, sizeof fields);
    // Version 5.30 with the build number of that build (the commit count it was made from).
    const uint32_t major = ZELOE_VERSION_MAJOR, minor = ZELOE_VERSION_MINOR;
    EXPECT_EQ(fields[2], (major << 16) | minor);
    EXPECT_EQ(fields[4], (major << 16) | minor);
    EXPECT_EQ(fields[5], fields[3]);
    EXPECT_EQ(std::string(ZELOE_VERSION_TEXT), "5.30");

    EXPECT_EQ(StringValue(resource, "ProductVersion"), "5.30");
    EXPECT_EQ(StringValue(resource, "FileVersion"), "5.30.0." + std::to_string(fields[3]));
    EXPECT_EQ(StringValue(resource, "ProductName"), "zeloe");
    EXPECT_EQ(StringValue(resource, "OriginalFilename"), "zeloe.dll");
    EXPECT_EQ(StringValue(resource, "FileDescription"),
              "zeloe Opto 22 controllers driver, Ethernet TCP/IP");
}

}  // namespace
