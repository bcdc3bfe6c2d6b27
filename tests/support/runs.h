// Whole runs of the program: input in through a pipe, output and status out,
// and the lowest limit a run needs.
#pragma once

#include "tests/support/descriptors.h"
#include "tests/support/process.h"

#include <chrono>
#include <functional>
#include <string>

struct ProgramRun {
    int status = -1; // as waitpid reports it
    std::string out;
    std::string err;
    double cpuSeconds = 0; // the program's own, user and system
    // The program's streams as it was given them, for a test that rests on
    // them to check: its standard input and output non-blocking, and how many
    // bytes its output pipe holds.
    bool nonBlockingIn = false;
    bool nonBlockingOut = false;
    int outputPipeSize = 0;
    // With readerWaitsForFullOutput: whether the program tried to write more
    // into its full output pipe before the reader took any of it.
    bool foundOutputFull = false;
};

// How runPiped arranges the program's streams.
struct Plumbing {
    std::function<void()> setUp = noSetUp; // in the child, as for launch()
    // Standard input from this descriptor instead of a pipe of the input text.
    int input = -1;
    bool nonBlockingIn = false; // set on the program's end of the input pipe
    bool nonBlockingOut = false;
    // A slow writer sends the input a line at a time, a slow reader takes the
    // output as readAll does; each pauses this long after every step.
    std::chrono::milliseconds writerPause { 0 };
    std::chrono::milliseconds readerPause { 0 };
    // The reader starts only once the output pipe is full and the program has
    // tried to write more. For a program whose input is blocking, so that a
    // poll can only be for its output.
    bool readerWaitsForFullOutput = false;
    int outputPipeSize = 0; // bytes the output pipe holds; 0 for the default
    const char* program = programPath; // the build to run
};

// Runs the program with input written into a pipe and its output read from
// one, and its standard error from a file.
ProgramRun runPiped(const std::string& input, const Plumbing& how = Plumbing());

// Runs the program as runPiped does, with standard input from fd.
ProgramRun runFrom(int fd, Plumbing how = Plumbing());

// For a Plumbing's setUp: limits the program's address space to bytes.
std::function<void()> addressSpace(rlim_t bytes);

// Runs the program on text and then an endless word, which ends only when
// the program stops reading; how's setUp sets the limit that the word runs
// into.
ProgramRun runOnEndlessWord(const std::string& text, const Plumbing& how);

// The size of a page, which a pipe holds at the least.
inline constexpr int page = 4096;

// Plumbing whose output is a non-blocking pipe of one page, whose reader
// waits until the program finds it full.
Plumbing fullPageOutput();
