#pragma once
// Whether the memory a run needs can be had, asked before its first step:
// a run that cannot fit is refused at once rather than ended, hours in, by
// the first allocation that fails.

#include <cstdint>
#include <string>

namespace sorvanel {

// The bytes this process can still have: what the system has free or can
// free (memory and swap), within the limits set on the process's address
// space and data. INT64_MAX where nothing says.
int64_t AvailableMemory();

// "1.8 TB", "1.4 GB", "230 MB", "12 kB".
std::string MemoryText(int64_t bytes);

} // namespace sorvanel
