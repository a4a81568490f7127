// The Windows versions the shipped programs load on: every import of zeloe.dll must be in the
// table packaging/windows-imports.tsv and no newer than Windows XP SP3, every import of the
// tools of the release (command-line host, simulator, stand-in TOLMAR.DLL) no newer than
// Windows 7 SP1; the PE headers state the same floors, and the DLL carries no time stamp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pe_file.h"

namespace zeloe::testing {
namespace {

// Windows versions in the order they came out; "host" is the host program's own module.
const std::vector<std::string> kVersions = {
    "Windows NT 3.1", "Windows 95",     "Windows NT 4.0", "Windows 2000",  "Windows XP",
    "Windows XP SP1", "Windows XP SP2", "Windows XP SP3", "Windows Vista", "Windows 7",
    "Windows 7 SP1",  "Windows 8",      "Windows 8.1",    "Windows 10",    "Windows 11",
};

int Rank(const std::string& version) {
    if (version == "host") return -1;
    const auto it = std::find(kVersions.begin(), kVersions.end(), version);
    return it == kVersions.end() ? 1000 : static_cast<int>(it - kVersions.begin());
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "dll|function" (the DLL name in lower case, as Windows compares it) -> first version.
using Floors = std::map<std::string, std::string>;

Floors ReadTable() {
    Floors floors;
    std::ifstream in(ZELOE_SOURCE_DIR "/packaging/windows-imports.tsv");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string dll, function, version;
        std::getline(fields, dll, '\t');
        std::getline(fields, function, '\t');
        std::getline(fields, version, '\t');
        floors[Lower(dll) + "|" + function] = version;
    }
    return floors;
}

// Every import that the table lacks or that is newer than `floor`, one line each.
std::vector<std::string> Violations(const std::map<std::string, std::vector<std::string>>& imports,
                                    const Floors& floors, const std::string& floor) {
    std::vector<std::string> found;
    for (const auto& [dll, functions] : imports) {
        for (const auto& function : functions) {
            const auto entry = floors.find(Lower(dll) + "|" + function);
            if (entry == floors.end()) {
                found.push_back(dll + " " + function + ": not in packaging/windows-imports.tsv");
            } else if (Rank(entry->second) > Rank(floor)) {
                found.push_back(dll + " " + function + ": needs " + entry->second);
            }
        }
    }
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += "\n  " + line;
    return all;
}

class WindowsImports : public ::testing::Test {
  protected:
    static PeFile Load(const std::string& name) {
        const std::string path = std::string(ZELOE_WIN32_BIN) + "/" + name;
        if (!std::filesystem::exists(path)) return PeFile("");
        return PeFile(path);
    }
    Floors floors = ReadTable();
};

TEST_F(WindowsImports, TheTableKnowsEveryVersionItNames) {
    ASSERT_GT(floors.size(), 20u);
    for (const auto& [function, version] : floors)
        EXPECT_LT(Rank(version), 1000) << function << ": unknown version \"" << version << "\"";
}

TEST_F(WindowsImports, TheDriverLoadsOnWindowsXpSp3) {
    const PeFile dll = Load("zeloe.dll");
    if (!dll.Valid()) GTEST_SKIP() << "zeloe.dll not built (cmake --preset win32)";
    const auto imports = dll.Imports();
    EXPECT_EQ(Violations(imports, floors, "Windows XP SP3"), std::vector<std::string>{})
        << Joined(Violations(imports, floors, "Windows XP SP3"));
    std::vector<std::string> dlls;
    for (const auto& [name, functions] : imports) dlls.push_back(Lower(name));
    std::sort(dlls.begin(), dlls.end());
    EXPECT_EQ(dlls, (std::vector<std::string>{"kernel32.dll", "msvcrt.dll", "tolmar.dll",
                                              "wsock32.dll"}));
    EXPECT_EQ(dll.DirectoryRva(13), 0u) << "no delay-loaded imports";
    EXPECT_EQ(dll.OsVersionMajor(), 5);
    EXPECT_EQ(dll.OsVersionMinor(), 1);
    EXPECT_EQ(dll.SubsystemVersionMajor(), 5);
    EXPECT_EQ(dll.SubsystemVersionMinor(), 1);
    EXPECT_EQ(dll.TimeStamp(), 0u) << "a time stamp makes every build of one commit differ";
}

// The tools of the release: the command-line host, the simulator and the stand-in TOLMAR.DLL.
TEST_F(WindowsImports, TheToolsLoadOnWindows7Sp1) {
    for (const char* name : {"zeloe.exe", "zeloe-sim.exe", "TOLMAR.DLL"}) {
        SCOPED_TRACE(name);
        const PeFile exe = Load(name);
        if (!exe.Valid()) GTEST_SKIP() << name << " not built (cmake --preset win32)";
        const auto imports = exe.Imports();
        EXPECT_EQ(Violations(imports, floors, "Windows 7 SP1"), std::vector<std::string>{})
            << Joined(Violations(imports, floors, "Windows 7 SP1"));
        EXPECT_EQ(exe.DirectoryRva(13), 0u);
        EXPECT_LE(exe.SubsystemVersionMajor() * 100 + exe.SubsystemVersionMinor(), 601);
    }
}

// The check itself: a call that Windows XP lacks is caught, one it has is not.
TEST_F(WindowsImports, AVistaCallFailsTheDriversFloor) {
    const std::map<std::string, std::vector<std::string>> vista = {
        {"KERNEL32.dll", {"Sleep", "GetTickCount64"}}};
    EXPECT_EQ(Violations(vista, floors, "Windows XP SP3"),
              (std::vector<std::string>{"KERNEL32.dll GetTickCount64: needs Windows Vista"}));
    EXPECT_TRUE(Violations(vista, floors, "Windows 7 SP1").empty());
    EXPECT_EQ(Violations({{"KERNEL32.dll", {"NoSuchCall"}}}, floors, "Windows 11").size(), 1u);
}

}  // namespace
}  // namespace zeloe::testing
