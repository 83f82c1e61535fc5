// The library's own copies of secrets, against the fake client: every block
// of the heap that the library frees after it held the password or the
// encryption key (the connection parameter block it extends, the text of the
// configuration file, the client table that keeps the key) is wiped first.
// (The client's own copy is checked by the fake's isc_free; see database_test.)
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__) && defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "fake_fixture.h"
#include "vorel.h"

extern "C" void __libc_free(void* block);

namespace {

constexpr char kPassword[] = "S3cretPw9";
constexpr char kKey[] = "K3yK3yX";

// While watching, each block that code of libvorel frees is searched for the
// two secrets before it goes back to the C library's allocator.
std::atomic<bool> watching{false};
std::atomic<int> blocksFreedByTheLibrary{0};
std::atomic<int> blocksHoldingASecret{0};

bool Holds(const unsigned char* block, std::size_t size, const char* secret) {
    const std::size_t length = std::strlen(secret);
    for (std::size_t at = 0; at + length <= size; ++at)
        if (std::memcmp(block + at, secret, length) == 0) return true;
    return false;
}

void Inspect(void* block, void* caller) {
    if (block == nullptr || !watching.load(std::memory_order_relaxed)) return;
    Dl_info info{};
    if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr || std::strstr(info.dli_fname, "libvorel") == nullptr)
        return;
    ++blocksFreedByTheLibrary;
    const auto* bytes = static_cast<const unsigned char*>(block);
    const std::size_t size = malloc_usable_size(block);
    if (Holds(bytes, size, kPassword) || Holds(bytes, size, kKey)) ++blocksHoldingASecret;
}

}  // namespace

// Stand in front of the C library's free and the global operator delete: the
// library releases its blocks through one or the other.
extern "C" void free(void* block) {
    Inspect(block, __builtin_return_address(0));
    __libc_free(block);
}
void operator delete(void* block) noexcept {
    Inspect(block, __builtin_return_address(0));
    __libc_free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Inspect(block, __builtin_return_address(0));
    __libc_free(block);
}

namespace {

class SecretsTest : public fake::ClientTest {};

TEST_F(SecretsTest, EveryBlockTheLibraryFreesIsWipedOfThePasswordAndTheKey) {
    // A key, and a role: the library then extends the client's block with
    // items of its own, in a block of its own.
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                     "\n[Connection]\nEncryptKey=" + kKey + "\nRole=READER\n");
    blocksFreedByTheLibrary = 0;
    blocksHoldingASecret = 0;
    watching = true;
    {
        CDataBase db("secrets.fdb");
        EXPECT_TRUE(db.Connect("SYSDBA", kPassword));
        EXPECT_TRUE(db.Disconnect());
        CDataBase made("made.fdb");
        EXPECT_TRUE(made.Create("SYSDBA", kPassword));
        EXPECT_TRUE(made.Disconnect());
        KillVorelInstance();  // the table that keeps the key goes
    }
    watching = false;
    // The configuration's text (read once per setting), the extended blocks
    // and the table: all of them went through the watch.
    EXPECT_GE(blocksFreedByTheLibrary.load(), 5);
    EXPECT_EQ(blocksHoldingASecret.load(), 0);
}

}  // namespace
#endif
