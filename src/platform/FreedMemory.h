#pragma once

// Hands the memory that freed objects leave in the allocator's free lists
// back to the system, where the C library can (glibc's malloc_trim): after
// a window that held a million mined rows closes, the process shrinks again
// instead of keeping its peak.
void ReturnFreedMemory();

// Set once at start, before any thread: blocks of a megabyte and more (a
// batch's buffers, a script's text, an editor's) are mapped on their own
// and given back whole when freed. The C library otherwise raises that
// bound as such blocks come and go, and then keeps them in its heap, where
// a closed window's memory stays resident.
void ReturnLargeBlocksWhenFreed();
