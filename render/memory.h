#pragma once

#include <cstdint>

// The bytes this process may still take: the least of what its memory
// cgroup leaves (v2 memory.max less memory.current, or v1's limit less
// usage), the system's MemAvailable, and the address space RLIMIT_AS
// leaves; UINT64_MAX when none of them can be read.
std::uint64_t usableMemory();

// The bytes this process holds in memory now (VmRSS); 0 when it cannot be read.
std::uint64_t residentMemory();
