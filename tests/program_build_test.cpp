// The built program as a build makes it: what its preset claims it is, the
// protections a hardened build gives it, and the files an install puts in
// place.
#include "tests/support/process.h"
#include "tests/support/runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

namespace {

// --- What the ELF file of a program says of it.

struct Elf {
    bool read = false;
    bool positionIndependent = false;
    bool relocationsReadOnly = false; // RELRO
    bool boundNow = false; // every symbol bound at start, so RELRO covers them all
    std::set<std::string> needed; // the shared libraries it loads
    std::set<std::string> imported; // the symbols it takes from them
    std::set<std::string> dynamic; // every symbol it imports or exports
};

// Returns what the ELF file at path says; read is false if it is not one of
// this machine's word size.
Elf readElf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string bytes
        = std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // Copies the object at offset out of the file; false past its end.
    const auto at = [&](std::size_t offset, auto& object) {
        if (offset > bytes.size() || bytes.size() - offset < sizeof object)
            return false;
        std::memcpy(&object, bytes.data() + offset, sizeof object);
        return true;
    };
    const auto text = [&](std::size_t offset) {
        return offset < bytes.size() ? std::string(bytes.c_str() + offset) : std::string();
    };
    Elf elf;
    ElfW(Ehdr) header;
    if (!at(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32))
        return elf;
    elf.read = true;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        if (at(header.e_phoff + i * header.e_phentsize, segment) && segment.p_type == PT_GNU_RELRO)
            elf.relocationsReadOnly = true;
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!at(header.e_shoff + i * header.e_shentsize, sections[i]))
            return Elf();
    for (const auto& section : sections) {
        if (section.sh_link >= sections.size() || section.sh_entsize == 0)
            continue;
        const std::size_t strings = sections[section.sh_link].sh_offset;
        for (std::size_t k = 0; k < section.sh_size / section.sh_entsize; ++k) {
            const std::size_t offset = section.sh_offset + k * section.sh_entsize;
            if (ElfW(Dyn) entry; section.sh_type == SHT_DYNAMIC && at(offset, entry)) {
                if (entry.d_tag == DT_NEEDED)
                    elf.needed.insert(text(strings + entry.d_un.d_val));
                if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW))
                    elf.boundNow = true;
                if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW))
                    elf.boundNow = true;
                if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_PIE))
                    elf.positionIndependent = header.e_type == ET_DYN;
            }
            if (ElfW(Sym) symbol;
                section.sh_type == SHT_DYNSYM && at(offset, symbol) && symbol.st_name != 0) {
                elf.dynamic.insert(text(strings + symbol.st_name));
                if (symbol.st_shndx == SHN_UNDEF)
                    elf.imported.insert(text(strings + symbol.st_name));
            }
        }
    }
    return elf;
}

// --- The build's claims.

// Returns the claims the build was configured with, which come separated by
// commas.
std::vector<std::string> claims()
{
    std::vector<std::string> list;
    std::istringstream all(CLAIMS);
    for (std::string claim; std::getline(all, claim, ',');)
        if (!claim.empty())
            list.push_back(claim);
    return list;
}

bool claimed(const std::string& claim)
{
    const auto all = claims();
    return std::find(all.begin(), all.end(), claim) != all.end();
}

// Whether the program carries the sanitizer's runtime. AddressSanitizer's,
// asked for help, lists its flags on standard error before the program
// starts. UBSan's starts only at its first report, so its handlers, which the
// checks call, must be in the program's symbols.
bool hasSanitizer(const std::string& name)
{
    if (name == "UndefinedBehaviorSanitizer") {
        const auto symbols = readElf(programPath).dynamic;
        return std::any_of(symbols.begin(), symbols.end(),
            [](const std::string& s) { return s.starts_with("__ubsan_handle_"); });
    }
    setenv("ASAN_OPTIONS", "help=1", 1);
    const ProgramRun r = runPiped("");
    unsetenv("ASAN_OPTIONS");
    return r.err.find("Available flags for " + name) != std::string::npos;
}

// Builds that the README's lines make claim nothing, and pass as they are.
TEST(Build, IsWhatItsPresetClaims)
{
    for (const std::string& claim : claims()) {
        SCOPED_TRACE("claims " + claim);
        if (claim == "g++-11") {
#if defined(__GNUC__) && !defined(__clang__)
            EXPECT_EQ(11, __GNUC__) << "built with g++ " << __VERSION__;
#else
            ADD_FAILURE() << "built with another compiler: " << __VERSION__;
#endif
        } else if (claim == "clang") {
#ifndef __clang__
            ADD_FAILURE() << "built with another compiler: " << __VERSION__;
#endif
        } else if (claim == "libc++") {
            EXPECT_TRUE(readElf(programPath).needed.contains("libc++.so.1"))
                << programPath << " does not load libc++";
        } else if (claim == "coverage") {
            // Each object of the program keeps its counts beside it, written
            // when the program exits.
            std::string counts = PROGRAM_OBJECTS;
            counts.replace(counts.rfind(".o"), std::string::npos, ".gcda");
            std::filesystem::remove(counts);
            (void)runPiped("");
            EXPECT_TRUE(std::filesystem::exists(counts)) << "the program did not write " << counts;
        } else if (claim != "AddressSanitizer" && claim != "UndefinedBehaviorSanitizer") {
            ADD_FAILURE() << "no such claim";
        }
    }
    // A sanitizer not claimed must not be there either: the memory limit
    // tests cannot run under AddressSanitizer.
    for (const std::string name : { "AddressSanitizer", "UndefinedBehaviorSanitizer" })
        EXPECT_EQ(claimed(name), hasSanitizer(name)) << name << " in " << programPath;
}

// --- Hardening.

TEST(Hardening, ProtectsTheProgramAsDebianDoes)
{
#ifndef HASH_PRACTICE_HARDENING
    GTEST_SKIP() << "the build is not hardened";
#else
    const Elf program = readElf(programPath);
    ASSERT_TRUE(program.read) << programPath << " is not an ELF file of this machine";
    EXPECT_TRUE(program.positionIndependent) << "not a position-independent executable";
    EXPECT_TRUE(program.relocationsReadOnly) << "no read-only relocations";
    EXPECT_TRUE(program.boundNow) << "symbols are bound lazily";
    EXPECT_TRUE(program.imported.contains("__stack_chk_fail")) << "no stack guard";
#if defined(__OPTIMIZE__)
    // The compiler proves every buffer call of the program safe, which leaves
    // no checked one in the file to see: the macro is what shows it.
#if _FORTIFY_SOURCE < 2
    ADD_FAILURE() << "the buffer functions are not checked: _FORTIFY_SOURCE is below 2";
#endif
#endif
#endif
}

// --- Installing.

// Where an install puts each file, under its prefix; the package's is /usr.
const char* const installed[] = { "bin/hash-practice", "share/man/man1/hash-practice.1.gz",
    "share/doc/hash-practice/copyright", "share/doc/hash-practice/changelog.gz" };

// This build is installed under a new prefix. A program given from elsewhere,
// such as the one a package put in place, is checked where it lies instead.
TEST(Install, PutsEveryFileInPlace)
{
    namespace fs = std::filesystem;
    fs::path prefix;
    fs::path made;
    if (programPath == std::string(PROGRAM_PATH)) {
        made = prefix = fs::temp_directory_path() / ("hash-practice-" + std::to_string(getpid()));
        const pid_t pid = fork();
        if (pid == 0) {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            execl(CMAKE_COMMAND, CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_EQ(exited(0), describe(Child(pid).wait())) << "cmake --install " << BUILD_DIR;
    } else {
        prefix = fs::absolute(programPath).parent_path().parent_path();
    }
    for (const char* file : installed)
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << (prefix / file);
    if (!made.empty())
        fs::remove_all(made);
}

} // namespace
