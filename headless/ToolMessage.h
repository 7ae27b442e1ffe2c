#pragma once
// What every headless program does at its edges: messages on one line
// under the program's name, and one way out when memory runs out.

#include "CommandLine.h"

#include <string>

namespace sorvanel {

// The name that starts every message; set once by the program's main.
void SetProgramName(const char* name);

// "program: message" on standard error, on one line.
void PrintError(const std::string& message);

// An allocation failed somewhere: no run can be trusted to finish, and a
// thread may have been left holding a lock. Says so, removes every temporary
// file and ends the process with exit status 1 at once. Safe from any thread.
[[noreturn]] void ExitOutOfMemory();

} // namespace sorvanel
