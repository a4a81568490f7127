#include "pe_file.h"

#include <fstream>
#include <stdexcept>

namespace zeloe::testing {

PeFile::PeFile(const std::string& path) {
    // In one read: the tools are over 20 MB, too slow byte by byte in a sanitizer build.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return;
    const std::streamoff size = in.tellg();
    if (size <= 0) return;
    bytes_.resize(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes_.data()), size)) bytes_.clear();
}

bool PeFile::Valid() const {
    return bytes_.size() > 0x40 && U32(U32(0x3C)) == 0x00004550;  // "PE\0\0"
}

uint32_t PeFile::TimeStamp() const {
    return U32(U32(0x3C) + 8);
}

uint32_t PeFile::U32(size_t at) const {
    return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16);
}

uint16_t PeFile::U16(size_t at) const {
    if (at + 2 > bytes_.size()) throw std::out_of_range("outside the file");
    return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

size_t PeFile::FileOffset(uint32_t rva) const {
    const size_t pe = U32(0x3C);
    const size_t sections = U16(pe + 6);
    const size_t table = Optional() + U16(pe + 20);
    for (size_t i = 0; i < sections; ++i) {
        const size_t s = table + 40 * i;
        const uint32_t start = U32(s + 12), size = U32(s + 16), raw = U32(s + 20);
        if (rva >= start && rva < start + size) return raw + (rva - start);
    }
    throw std::out_of_range("no section holds that address");
}

std::vector<std::string> PeFile::SectionNames() const {
    std::vector<std::string> names;
    const size_t pe = U32(0x3C);
    const size_t table = Optional() + U16(pe + 20);
    for (size_t i = 0; i < U16(pe + 6); ++i) {
        std::string name(reinterpret_cast<const char*>(bytes_.data() + table + 40 * i), 8);
        name = name.substr(0, name.find('\0'));
        // A longer name is "/N": N is its offset in the string table after the symbols.
        if (name.size() > 1 && name[0] == '/')
            name = Text(U32(pe + 12) + 18 * U32(pe + 16) + std::stoul(name.substr(1)));
        names.push_back(name);
    }
    return names;
}

std::vector<uint8_t> PeFile::SectionData(const std::string& name) const {
    const size_t pe = U32(0x3C);
    const size_t table = Optional() + U16(pe + 20);
    const auto names = SectionNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != name) continue;
        const size_t s = table + 40 * i;
        const size_t size = U32(s + 16), raw = U32(s + 20);
        if (raw + size > bytes_.size()) return {};
        return {bytes_.begin() + static_cast<long>(raw),
                bytes_.begin() + static_cast<long>(raw + size)};
    }
    return {};
}

std::string PeFile::Text(size_t at) const {
    std::string text;
    while (at < bytes_.size() && bytes_[at] != 0) text += static_cast<char>(bytes_[at++]);
    return text;
}

std::vector<uint8_t> PeFile::VersionResource() const {
    const uint32_t resourceRva = DirectoryRva(2);
    if (resourceRva == 0) return {};
    const size_t root = FileOffset(resourceRva);
    // Three levels: type (16, RT_VERSION), name, language; then the data entry.
    size_t directory = root;
    for (int level = 0; level < 3; ++level) {
        const size_t entries = U16(directory + 12) + U16(directory + 14);
        size_t found = 0;
        for (size_t e = 0; e < entries && found == 0; ++e) {
            const size_t entry = directory + 16 + 8 * e;
            if (level == 0 && U32(entry) != 16) continue;
            found = entry;
        }
        if (found == 0) return {};
        const uint32_t next = U32(found + 4);
        if (level < 2) {
            directory = root + (next & 0x7FFFFFFF);
        } else {
            const size_t data = root + next;
            const size_t at = FileOffset(U32(data));
            return {bytes_.begin() + static_cast<long>(at),
                    bytes_.begin() + static_cast<long>(at + U32(data + 4))};
        }
    }
    return {};
}

std::map<std::string, std::vector<std::string>> PeFile::Imports() const {
    std::map<std::string, std::vector<std::string>> imports;
    const uint32_t importRva = DirectoryRva(1);
    if (importRva == 0) return imports;
    for (size_t descriptor = FileOffset(importRva);; descriptor += 20) {
        const uint32_t lookup = U32(descriptor), name = U32(descriptor + 12);
        const uint32_t thunks = U32(descriptor + 16);
        if (name == 0) break;
        auto& functions = imports[Text(FileOffset(name))];
        for (size_t entry = FileOffset(lookup != 0 ? lookup : thunks);; entry += 4) {
            const uint32_t value = U32(entry);
            if (value == 0) break;
            functions.push_back((value & 0x80000000u) != 0
                                    ? "#" + std::to_string(value & 0xFFFF)
                                    : Text(FileOffset(value) + 2));  // after the 2-byte hint
        }
    }
    return imports;
}

uint32_t PeFile::ExportRva(const std::string& name) const {
    const uint32_t exportRva = DirectoryRva(0);
    if (exportRva == 0) return 0;
    const size_t directory = FileOffset(exportRva);
    const uint32_t names = U32(directory + 24);
    const size_t functions = FileOffset(U32(directory + 28));
    const size_t nameTable = FileOffset(U32(directory + 32));
    const size_t ordinals = FileOffset(U32(directory + 36));
    for (uint32_t i = 0; i < names; ++i) {
        if (Text(FileOffset(U32(nameTable + 4 * i))) != name) continue;
        return U32(functions + 4 * U16(ordinals + 2 * i));
    }
    return 0;
}

}  // namespace zeloe::testing
