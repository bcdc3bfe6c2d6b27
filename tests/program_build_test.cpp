// The built program as a build makes it: what its preset claims it is, the
// protections a hardened build gives it, and the files an install puts in
// place.
#include "tests/support/process.h"
#include "tests/support/runs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// What a command run to its end wrote to its standard output, and its wait
// status.
struct CommandRun {
    int status = -1;
    std::string out;
};

CommandRun runCommand(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    Pipe out = makePipe();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out.write.get(), STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child command(pid);
    out.write.close();
    CommandRun r;
    r.out = readAll(out.read.get());
    r.status = command.wait();
    return r;
}

// --- What binutils' readelf says of a program.

// Returns readelf's account of the ELF file at path, a line for each fact of
// its file header, segments, dynamic section and dynamic symbols; "" where
// readelf cannot read it.
std::string elfOf(const std::string& path)
{
    const CommandRun r = runCommand({ READELF, "--wide", "--file-header", "--program-headers",
        "--dynamic", "--dyn-syms", path });
    return r.status == 0 ? r.out : "";
}

// Whether a line of readelf's account matches pattern.
bool says(const std::string& elf, const char* pattern)
{
    return std::regex_search(elf, std::regex(pattern));
}

// --- What the build is.

// Returns the items of a list that comes separated by sep.
std::vector<std::string> listOf(const std::string& all, char sep)
{
    std::vector<std::string> list;
    std::istringstream items(all);
    for (std::string item; std::getline(items, item, sep);)
        if (!item.empty())
            list.push_back(item);
    return list;
}

bool contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The objects the program is linked from.
std::vector<std::string> programObjects() { return listOf(PROGRAM_OBJECTS, '|'); }

// A dynamic symbol of UBSan's runtime, which the checks call.
const char* const ubsanHandler = R"( __ubsan_handle_\w+)";

// A sanitizer, by its name in HASH_PRACTICE_SANITIZERS and by its own.
struct Sanitizer {
    const char* option;
    const char* name;
};
const Sanitizer sanitizers[]
    = { { "address", "AddressSanitizer" }, { "undefined", "UndefinedBehaviorSanitizer" } };

// Whether the program carries the sanitizer's runtime. AddressSanitizer's,
// asked for help, lists its flags on standard error before the program
// starts. UBSan's starts only at its first report, so its handlers, which the
// checks call, must be in the program's symbols.
bool programHas(const Sanitizer& sanitizer)
{
    if (sanitizer.option == std::string("undefined"))
        return says(elfOf(programPath), ubsanHandler);
    setenv("ASAN_OPTIONS", "help=1", 1);
    const ProgramRun r = runPiped("");
    unsetenv("ASAN_OPTIONS");
    return r.err.find(std::string("Available flags for ") + sanitizer.name) != std::string::npos;
}

// Whether these tests carry the sanitizer, as they do when the flags of the
// whole build ask for it, CMAKE_CXX_FLAGS say. Their program is named by
// their process ID: readelf would take /proc/self/exe for its own.
bool testsHave(const Sanitizer& sanitizer)
{
    if (sanitizer.option == std::string("undefined"))
        return says(elfOf("/proc/" + std::to_string(getpid()) + "/exe"), ubsanHandler);
    return underAddressSanitizer;
}

// Why the program should carry the sanitizer or not, when it does otherwise.
std::string whyWanted(bool configured, bool wanted)
{
    if (!wanted)
        return "neither HASH_PRACTICE_SANITIZERS nor the flags of the tests' own build ask for "
               "it, so it came from flags given to the program alone";
    if (configured)
        return "HASH_PRACTICE_SANITIZERS names it, but the build no longer gives it";
    return "the tests carry it, so the program is built with other flags than they are";
}

// Each object of the program keeps its counts beside it, written when the
// program exits. GCOV_PREFIX sends them elsewhere for this run alone, so
// that the counts of the other tests stay whole.
void expectCountsWritten()
{
    namespace fs = std::filesystem;
    const fs::path elsewhere
        = fs::temp_directory_path() / ("hash-practice-counts-" + std::to_string(getpid()));
    setenv("GCOV_PREFIX", elsewhere.c_str(), 1);
    (void)runPiped("");
    unsetenv("GCOV_PREFIX");
    for (std::string object : programObjects()) {
        const fs::path count
            = elsewhere.string() + object.replace(object.rfind(".o"), std::string::npos, ".gcda");
        EXPECT_TRUE(fs::exists(count)) << "the program did not write " << count;
    }
    fs::remove_all(elsewhere);
}

// The program is what the build's options, HASH_PRACTICE_SANITIZERS and
// HASH_PRACTICE_COVERAGE, and a preset's claims for the rest say it is. A
// build that asks for no sanitizer, as the README's lines make it or as a
// contributor configures their own, carries those its flags ask for.
TEST(Build, IsWhatItWasConfiguredAs)
{
    for (const std::string& claim : listOf(CLAIMS, ',')) {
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
            EXPECT_TRUE(says(elfOf(programPath), R"(\(NEEDED\).*\[libc\+\+\.so\.1\])"))
                << programPath << " does not load libc++";
        } else {
            ADD_FAILURE() << "no such claim; HASH_PRACTICE_CLAIMS may name g++-11, clang and "
                             "libc++";
        }
    }
    if (underCoverage)
        expectCountsWritten();
    const std::vector<std::string> configured = listOf(SANITIZERS, ',');
    for (const Sanitizer& sanitizer : sanitizers) {
        const bool named = contains(configured, sanitizer.option);
        const bool wanted = named || testsHave(sanitizer);
        EXPECT_EQ(wanted, programHas(sanitizer))
            << programPath << (wanted ? " lacks " : " carries ") << sanitizer.name << ": "
            << whyWanted(named, wanted);
    }
}

// --- Hardening.

// Returns the words of a command line, split at blanks.
std::vector<std::string> wordsOf(const std::string& command)
{
    std::vector<std::string> words;
    std::istringstream all(command);
    for (std::string word; all >> word;)
        words.push_back(word);
    return words;
}

// Returns the command that compiled each object of the build, by the
// object's path, as the build's compile_commands.json lists them: each
// entry's directory, and its command line or its list of arguments.
std::map<std::string, std::string> compileCommands()
{
    std::ifstream file(BUILD_DIR "/compile_commands.json");
    const nlohmann::json entries = nlohmann::json::parse(file, nullptr, false);
    std::map<std::string, std::string> commands;
    if (!entries.is_array())
        return commands;
    for (const nlohmann::json& entry : entries) {
        std::vector<std::string> words;
        if (entry.contains("arguments"))
            words = entry["arguments"].get<std::vector<std::string>>();
        else
            words = wordsOf(entry.value("command", ""));
        std::string command;
        for (const std::string& word : words)
            command += (command.empty() ? "" : " ") + word;
        const auto output = std::find(words.begin(), words.end(), "-o");
        if (output != words.end() && output + 1 != words.end())
            commands[entry.value("directory", "") + "/" + output[1]] = command;
    }
    return commands;
}

// Returns what the compile command lacks of the hardening, or "" when it
// has all of it. Of options that contradict each other, the last counts.
std::string lackingHardening(const std::string& command)
{
    std::string stack, fortify, optimization = "-O0";
    for (const std::string& word : wordsOf(command)) {
        if (word.starts_with("-fstack-protector") || word == "-fno-stack-protector")
            stack = word;
        if (word == "-U_FORTIFY_SOURCE")
            fortify.clear();
        if (word.starts_with("-D_FORTIFY_SOURCE="))
            fortify = word.substr(std::string("-D_FORTIFY_SOURCE=").size());
        if (word.starts_with("-O"))
            optimization = word;
    }
    std::string lacking;
    if (stack != "-fstack-protector-strong" && stack != "-fstack-protector-all")
        lacking += " stack guards, -fstack-protector-strong;";
    if (fortify.empty() || std::atoi(fortify.c_str()) < 2)
        lacking += " checked buffer functions, -D_FORTIFY_SOURCE=2;";
    if (optimization == "-O0")
        lacking += " optimization, which the buffer checks need;";
    return lacking;
}

constexpr bool hardened = HASH_PRACTICE_HARDENING;

// The protections of the program's file, and the options that compiled each
// of its objects: the compiler may prove every buffer call safe, which leaves
// no checked call in the file to see.
TEST(Hardening, ProtectsTheProgramAsDebianDoes)
{
    if (!hardened)
        GTEST_SKIP() << "the build is not hardened: HASH_PRACTICE_HARDENING is off, as it is in "
                        "builds that are not optimized and in builds with sanitizers";
    const std::string program = elfOf(programPath);
    ASSERT_NE("", program) << programPath << " is not an ELF file that readelf reads";
    EXPECT_TRUE(says(program, R"(Type:\s+DYN\b)") && says(program, R"(\(FLAGS_1\).*\bPIE\b)"))
        << "not a position-independent executable";
    EXPECT_TRUE(says(program, R"(\bGNU_RELRO\b)")) << "no read-only relocations";
    EXPECT_TRUE(says(program, R"(\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b)"))
        << "symbols are bound lazily";
    EXPECT_TRUE(says(program, R"(\bUND __stack_chk_fail\b)")) << "no stack guard";
    const auto commands = compileCommands();
    ASSERT_FALSE(commands.empty()) << "no compile command in " << BUILD_DIR
                                   << "/compile_commands.json, which CMake writes for Makefile "
                                      "and Ninja generators";
    for (const std::string& object : programObjects()) {
        const auto command = commands.find(object);
        if (command == commands.end()) {
            ADD_FAILURE() << object << " is not in " << BUILD_DIR << "/compile_commands.json";
            continue;
        }
        const std::string lacking = lackingHardening(command->second);
        EXPECT_TRUE(lacking.empty())
            << object << " is compiled without" << lacking << " its command: " << command->second;
    }
}

// --- Installing.

// Where an install puts each file, under its prefix; the package's is /usr.
const char* const installed[] = { "bin/hash-practice", "share/man/man1/hash-practice.1.gz",
    "share/doc/hash-practice/copyright", "share/doc/hash-practice/changelog.gz" };

// Returns the text of the file at path, or "" where there is none.
std::string textOf(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// This build is installed under a new prefix, as its one component, which
// leaves the record of the build's own install, which the README's removal
// reads, as it was. A program given from elsewhere, such as the one a
// package put in place, is checked where it lies instead.
TEST(Install, PutsEveryFileInPlace)
{
    namespace fs = std::filesystem;
    fs::path prefix;
    fs::path made;
    if (programPath == std::string(PROGRAM_PATH)) {
        const fs::path record = fs::path(BUILD_DIR) / "install_manifest.txt";
        const std::string recorded = textOf(record);
        made = prefix = fs::temp_directory_path() / ("hash-practice-" + std::to_string(getpid()));
        const CommandRun install = runCommand({ CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix",
            prefix, "--component", INSTALL_COMPONENT });
        ASSERT_EQ(exited(0), describe(install.status)) << "cmake --install " << BUILD_DIR;
        EXPECT_EQ(recorded, textOf(record)) << "the install of the tests rewrote " << record;
    } else {
        prefix = fs::absolute(programPath).parent_path().parent_path();
    }
    for (const char* file : installed)
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << (prefix / file);
    if (!made.empty())
        fs::remove_all(made);
}

} // namespace
