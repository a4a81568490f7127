// Reads what the release tests check in a Windows program or DLL: header fields, the version
// resource and the import table, straight from the PE file's bytes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zeloe::testing {

class PeFile {
  public:
    explicit PeFile(const std::string& path);
    bool Valid() const;

    uint32_t TimeStamp() const;  // of the COFF header
    uint16_t OsVersionMajor() const { return U16(Optional() + 40); }
    uint16_t OsVersionMinor() const { return U16(Optional() + 42); }
    uint16_t SubsystemVersionMajor() const { return U16(Optional() + 48); }
    uint16_t SubsystemVersionMinor() const { return U16(Optional() + 50); }

    // The data of the first RT_VERSION resource, or empty.
    std::vector<uint8_t> VersionResource() const;
    // Imported functions by DLL name, as the import table spells them; ordinals as "#N".
    std::map<std::string, std::vector<std::string>> Imports() const;
    // The RVA of an exported function, or 0.
    uint32_t ExportRva(const std::string& name) const;
    uint32_t ImageBase() const { return U32(Optional() + 28); }
    // Entries of data directory `index` (1 imports, 13 delay-load imports).
    uint32_t DirectoryRva(int index) const { return U32(Optional() + 96 + 8 * index); }
    // The names of the sections, and the raw data of one of them by name (empty when there is
    // none).
    std::vector<std::string> SectionNames() const;
    std::vector<uint8_t> SectionData(const std::string& name) const;

  private:
    size_t Optional() const { return U32(0x3C) + 24; }
    size_t FileOffset(uint32_t rva) const;  // throws when no section holds the address
    std::string Text(size_t at) const;
    uint32_t U32(size_t at) const;
    uint16_t U16(size_t at) const;
    std::vector<uint8_t> bytes_;
};

}  // namespace zeloe::testing
