#pragma once
// What every headless program does at its edges: messages on one line,
// standard streams that are surely open, and one way out when memory runs
// out.

#include <string>
#include <string_view>

namespace sorvanel {

// The text with its control characters escaped (\n, \t, \r, \xHH), so that a
// message quoting a text the user gave stays on one line.
std::string OneLine(std::string_view text);

// The name that starts every message; set once by the program's main.
void SetProgramName(const char* name);
const char* ProgramName();

// "program: message" on standard error, on one line.
void PrintError(const std::string& message);

// Descriptors 0, 1 and 2 opened to /dev/null where they are closed, so that
// no file opened later takes their place and receives output meant for
// them. Call before anything else opens a file.
void EnsureStandardStreams();

// An allocation failed somewhere: no run can be trusted to finish, and a
// thread may have been left holding a lock. Says so, removes every temporary
// file and ends the process with exit status 1 at once. Safe from any thread.
[[noreturn]] void ExitOutOfMemory();

} // namespace sorvanel
