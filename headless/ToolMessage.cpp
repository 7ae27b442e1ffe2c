#include "ToolMessage.h"

#include "AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace sorvanel {
namespace {

const char* Program = "sorvanel";

} // namespace

void SetProgramName(const char* name) { Program = name; }

void PrintError(const std::string& message)
{
    const std::string line = std::string(Program) + ": " + OneLine(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ExitOutOfMemory()
{
    // Several threads may run out at once: one speaks and ends the process,
    // the others wait for that.
    static std::atomic_flag taken = ATOMIC_FLAG_INIT;
    if (taken.test_and_set())
        for (;;) ::pause();
    TAtomicFile::RemoveAllPending();
    // No allocation from here on: the message is put together in place and
    // goes out in one write().
    static char line[256];
    const char* const tail = ": out of memory; every unfinished file was removed\n";
    const size_t head = std::min(std::strlen(Program), sizeof line - std::strlen(tail) - 1);
    std::memcpy(line, Program, head);
    std::memcpy(line + head, tail, std::strlen(tail));
    const ssize_t written = ::write(STDERR_FILENO, line, head + std::strlen(tail));
    (void)written;
    ::_exit(1);
}

} // namespace sorvanel
