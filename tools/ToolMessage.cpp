#include "ToolMessage.h"

#include "AtomicFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sorvanel {
namespace {

const char* Program = "sorvanel";

} // namespace

void SetProgramName(const char* name) { Program = name; }
const char* ProgramName() { return Program; }

std::string OneLine(std::string_view text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') line += "\\n";
        else if (c == '\t') line += "\\t";
        else if (c == '\r') line += "\\r";
        else if (u < 0x20 || u == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            line += hex;
        } else {
            line += c;
        }
    }
    return line;
}

void PrintError(const std::string& message)
{
    const std::string line = std::string(Program) + ": " + OneLine(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void EnsureStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        // open() takes the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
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
