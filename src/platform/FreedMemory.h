#pragma once

// Hands the memory that freed objects leave in the allocator's free lists
// back to the system, where the C library can (glibc's malloc_trim): after
// a window that held a million mined rows closes, the process shrinks again
// instead of keeping its peak.
void ReturnFreedMemory();
