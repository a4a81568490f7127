// Symbols apart: the shipped zeloe.dll holds no debug information, names its symbols file by
// .gnu_debuglink with that file's CRC, and a crash offset inside ZelMain, as Windows reports
// it, maps to its source line through the symbols file with the documented script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pe_file.h"

namespace zeloe::testing {
namespace {

// CRC-32 as .gnu_debuglink uses it (the zlib polynomial).
uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string OutputOf(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
        pclose(pipe);
    }
    return output;
}

TEST(Symbols, ACrashInZelMainMapsToItsSourceLine) {
    const std::string dllPath = std::string(ZELOE_WIN32_BIN) + "/zeloe.dll";
    const std::string debugPath = dllPath + ".debug";
    const PeFile dll(dllPath);
    if (!dll.Valid()) GTEST_SKIP() << "zeloe.dll not built (cmake --preset win32)";

    for (const auto& name : dll.SectionNames())
        EXPECT_NE(name.rfind(".debug", 0), 0u) << "debug information left in zeloe.dll: " << name;

    const auto link = dll.SectionData(".gnu_debuglink");
    ASSERT_GE(link.size(), 8u) << "no .gnu_debuglink";
    EXPECT_STREQ(reinterpret_cast<const char*>(link.data()), "zeloe.dll.debug");
    const size_t crcAt = (std::string(reinterpret_cast<const char*>(link.data())).size() + 4) & ~3u;
    ASSERT_LE(crcAt + 4, link.size());
    const uint32_t crc = link[crcAt] | link[crcAt + 1] << 8 | link[crcAt + 2] << 16 |
                         static_cast<uint32_t>(link[crcAt + 3]) << 24;
    EXPECT_EQ(crc, Crc32(ReadAll(debugPath))) << "zeloe.dll.debug is not of this zeloe.dll";

    const uint32_t zelMain = dll.ExportRva("ZelMain");
    ASSERT_NE(zelMain, 0u);
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%x", zelMain + 4);
    const std::string lines = OutputOf("bash " ZELOE_SOURCE_DIR "/scripts/crash-line.sh " +
                                       debugPath + " " + offset + " 2>&1");
    EXPECT_NE(lines.find("ZelMain"), std::string::npos) << lines;
    EXPECT_NE(lines.find("driver/entry/zelmain.cpp:"), std::string::npos) << lines;
}

}  // namespace
}  // namespace zeloe::testing
