// The version resources of the built Windows programs, read back by parsing the PE files: file
// and product version 5.30 with the build number, product name, description and file name.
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

struct Program {
    const char* path;  // under the Win32 bin folder
    const char* file;
    const char* description;
};

// Every program of the release names itself and carries the same version and build number.
TEST(VersionResource, EveryProgramCarriesTheProjectVersion) {
    const std::string bin = ZELOE_WIN32_BIN;
    if (!std::filesystem::exists(bin + "/zeloe.dll"))
        GTEST_SKIP() << bin << "/zeloe.dll not built (cmake --preset win32)";
    const Program programs[] = {
        {"zeloe.dll", "zeloe.dll", "zeloe Opto 22 controllers driver, Ethernet TCP/IP"},
        {"zeloe.exe", "zeloe.exe", "zeloe command-line host for the zeloe driver"},
        {"zeloe-sim.exe", "zeloe-sim.exe", "zeloe-sim controller simulator"},
        {"TOLMAR.DLL", "TOLMAR.DLL",
         "Stand-in TOLMAR.DLL for the zeloe tools only - never for a host program"},
    };
    uint32_t build = 0;
    for (const Program& program : programs) {
        SCOPED_TRACE(program.path);
        const std::string path = bin + "/" + program.path;
        if (std::string(program.path) != "zeloe.dll" && !std::filesystem::exists(path)) {
            GTEST_SKIP() << path << " not built (tools off)";
        }
        const auto resource = PeFile(path).VersionResource();
        ASSERT_FALSE(resource.empty()) << "no version resource in " << path;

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
        if (build == 0) build = fields[3];
        EXPECT_EQ(fields[3], build) << "another build number than zeloe.dll";
        EXPECT_EQ(std::string(ZELOE_VERSION_TEXT), "5.30");

        EXPECT_EQ(StringValue(resource, "ProductVersion"), "5.30");
        EXPECT_EQ(StringValue(resource, "FileVersion"), "5.30.0." + std::to_string(fields[3]));
        EXPECT_EQ(StringValue(resource, "ProductName"), "zeloe");
        EXPECT_EQ(StringValue(resource, "OriginalFilename"), program.file);
        EXPECT_EQ(StringValue(resource, "FileDescription"), program.description);
    }
}

}  // namespace
