// Replaces the global operator delete of this program: each block is looked
// into while a text is watched, then freed as the C++ runtime's own operator
// delete would (its operator new takes blocks from malloc). Calls from code
// inside the runtime's DLL keep the runtime's own operator delete and are
// not seen; the library's sources, linked into this program, are.
#include "freed_blocks.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorel_test {
namespace {

std::atomic<const char*> watched{nullptr};
std::atomic<int> holding{0};

void Release(void* block) {
    const char* text = watched.load(std::memory_order_acquire);
    if (block != nullptr && text != nullptr) {
        const std::size_t size = _msize(block);
        const std::size_t length = std::strlen(text);
        const char* bytes = static_cast<const char*>(block);
        for (std::size_t at = 0; at + length <= size; ++at) {
            if (std::memcmp(bytes + at, text, length) == 0) {
                holding.fetch_add(1, std::memory_order_relaxed);
                break;
            }
        }
    }
    std::free(block);
}

}  // namespace

void WatchFreedBlocksFor(const char* text) {
    holding.store(0, std::memory_order_relaxed);
    watched.store(text, std::memory_order_release);
}

int StopWatchingFreedBlocks() {
    watched.store(nullptr, std::memory_order_release);
    return holding.load(std::memory_order_relaxed);
}

}  // namespace vorel_test

void operator delete(void* block) noexcept { vorel_test::Release(block); }
void operator delete[](void* block) noexcept { vorel_test::Release(block); }
void operator delete(void* block, std::size_t) noexcept { vorel_test::Release(block); }
void operator delete[](void* block, std::size_t) noexcept { vorel_test::Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { vorel_test::Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { vorel_test::Release(block); }
