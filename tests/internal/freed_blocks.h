// Windows only: this program's operator delete looks into each block before it
// frees it, so that a test sees a secret left in memory that is released.
// (The Linux builds leave operator delete alone: the sanitizers bring their
// own, and would take a block freed past them for a fault.)
#ifndef VOREL_TEST_FREED_BLOCKS_H
#define VOREL_TEST_FREED_BLOCKS_H

namespace vorel_test {

// From now on, counts the blocks freed through operator delete (any form)
// that hold text (not its terminator).
void WatchFreedBlocksFor(const char* text);
// Stops watching; returns how many freed blocks held the text meanwhile.
int StopWatchingFreedBlocks();

}  // namespace vorel_test

#endif  // VOREL_TEST_FREED_BLOCKS_H
