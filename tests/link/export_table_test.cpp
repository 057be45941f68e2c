// The shared library exports every client function by its plain name, and
// nothing else.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/care_root.h"

namespace care {
namespace {

namespace fs = std::filesystem;

const std::set<std::string> kExports = {
    "SSDSVCGetDriveInfo",    "SSDSVCGetIdentify",      "SSDSVCTrim",
    "SSDSVCTrimCancel",      "SSDSVCTrimGetStatus",    "SSDSVCTrimLayout",
    "SSDSVCInstallA",        "SSDSVCInstall",          "SSDSVCUnInstall",
    "SSDSVCIsExist",         "SSDSVCTrimGetResult",    "SSDSVCOverProv",
    "SSDSVCScan",            "SSDSVCGetUSBInfo",       "SSDSVCOpenUSB",
    "SSDSVCWriteUSB",        "SSDSVCCloseUSB",         "SSDSVCOverProvGetResult",
    "SSDSVCSetConfig",       "SSDSVCGetConfig",        "SSDSVCSetLanguage",
    "SSDSVCScanGetResult",   "SSDSVCEraseUnit",        "SSDSVCGetSMART",
    "SSDSVCReadLogExt",      "SSDSVCGetTemperature",   "SSDSVCGetTempHistory",
    "SSDSVCGetLog",          "SSDSVCSetPassword",      "SSDSVCUnlockPassword",
    "SSDSVCOverProvEx",      "SSDSVCOverProvExLayout", "SSDSVCOverProvExReset",
    "SSDSVCEraseUnitResult", "SSDSVCTrimReset",
};

// Names of the symbols a 64-bit ELF file defines in its dynamic symbol
// table, read from the file itself.
std::set<std::string> DefinedDynamicSymbols(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    Elf64_Ehdr eh;
    if (bytes.size() < sizeof eh) return names;
    std::memcpy(&eh, bytes.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](std::size_t i) {
        Elf64_Shdr sh{};
        const std::size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= bytes.size()) std::memcpy(&sh, bytes.data() + at, sizeof sh);
        return sh;
    };
    for (std::size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strtab = section(symtab.sh_link);
        for (std::size_t off = 0; off + sizeof(Elf64_Sym) <= symtab.sh_size; off += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            std::memcpy(&sym, bytes.data() + symtab.sh_offset + off, sizeof sym);
            const int bind = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            names.insert(std::string(bytes.data() + strtab.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(ExportTable, LibraryExportsEveryFunctionByNameAndNothingElse) {
    test::CareRoot root;
    const fs::path library = fs::path(CARE_BIN_DIR) / "libcarelink.so";
    ASSERT_TRUE(fs::exists(library)) << library << " is missing: build the carelink target";
    EXPECT_EQ(DefinedDynamicSymbols(library), kExports);

    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const auto& name : kExports) {
        void* symbol = dlsym(handle, name.c_str());
        ASSERT_NE(symbol, nullptr) << name;
        Dl_info info{};
        ASSERT_NE(dladdr(symbol, &info), 0) << name;
        EXPECT_EQ(fs::path(info.dli_fname).filename(), library.filename()) << name;
    }
    auto isExist = reinterpret_cast<int (*)()>(dlsym(handle, "SSDSVCIsExist"));
    EXPECT_EQ(isExist(), 2004);
    dlclose(handle);
}

}  // namespace
}  // namespace care
