// The raw object interface's read of the five columns: IAttachment,
// IStatement::openCursor, IResultSet::fetchNext into one message, the values
// read where the message holds them.
#include "object_read.h"

#if VOREL_BENCH_OBJECT_INTERFACE
#include <firebird/Interface.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" Firebird::IMaster* ISC_EXPORT fb_get_master_interface();

namespace {

[[noreturn]] void Die(Firebird::CheckStatusWrapper& status, Firebird::IMaster* master, const char* what) {
    char text[512] = {};
    master->getUtilInterface()->formatStatus(text, sizeof text, &status);
    std::fprintf(stderr, "vorel_bench: %s failed: %s\n", what, text);
    std::exit(1);
}

}  // namespace

bool ObjectFiveColumns(const char* path, const char* sql, const std::function<void()>& start,
                       const std::function<void()>& stop, long* sum) {
    Firebird::IMaster* master = fb_get_master_interface();
    Firebird::IStatus* raw = master->getStatus();
    Firebird::CheckStatusWrapper status(raw);
    // Calls made through the wrapper record errors in status instead of throwing, so this has to
    // run before a returned interface is used.
    auto check = [&](const char* what) {
        if (status.getState() & Firebird::IStatus::STATE_ERRORS) Die(status, master, what);
    };
    Firebird::IProvider* provider = master->getDispatcher();
    // Each entry after the version byte is a tag, a length and the bytes; 6 is the length of
    // SYSDBA. No password is passed.
    const unsigned char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
    Firebird::IAttachment* attachment = provider->attachDatabase(&status, path, sizeof dpb, dpb);
    check("attachDatabase");
    Firebird::ITransaction* transaction = attachment->startTransaction(&status, 0, nullptr);
    check("startTransaction");
    Firebird::IStatement* statement =
        attachment->prepare(&status, transaction, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    check("prepare");
    Firebird::IMessageMetadata* metadata = statement->getOutputMetadata(&status);
    check("getOutputMetadata");
    // Room for one row; each fetch overwrites the one before, so values must be taken out within
    // the loop.
    std::vector<unsigned char> message(metadata->getMessageLength(&status));
    unsigned offset[5], nullOffset[5], length[5];
    for (unsigned i = 0; i < 5; ++i) {
        offset[i] = metadata->getOffset(&status, i);
        nullOffset[i] = metadata->getNullOffset(&status, i);
        length[i] = metadata->getLength(&status, i);
    }
    check("the message's layout");
    // Passing the same metadata makes the rows arrive in the layout whose offsets were just read.
    Firebird::IResultSet* cursor = statement->openCursor(&status, transaction, nullptr, nullptr, metadata, 0);
    check("openCursor");
    const unsigned char* row = message.data();
    // The null indicator is a short beside the value, nonzero for NULL.
    auto isNull = [&](unsigned i) { return *reinterpret_cast<const short*>(row + nullOffset[i]) != 0; };
    long total = 0;
    char name[41];
    char code[33];
    start();
    // The loop ends on the last row and on an error alike; the check after stop() tells them
    // apart.
    while (cursor->fetchNext(&status, message.data()) == Firebird::IStatus::RESULT_OK) {
        ISC_LONG id = 0, price = 0;
        double rate = 0;
        if (!isNull(0)) std::memcpy(&id, row + offset[0], sizeof id);
        name[0] = 0;
        if (!isNull(1)) {
            unsigned short n;
            std::memcpy(&n, row + offset[1], sizeof n);
            // A VARCHAR is a two-byte length followed by its characters. At most 40 are copied,
            // which leaves room for the terminating zero.
            const std::size_t cut = n < sizeof name - 1 ? n : sizeof name - 1;
            std::memcpy(name, row + offset[1] + 2, cut);
            name[cut] = 0;
        }
        if (!isNull(2)) std::memcpy(&price, row + offset[2], sizeof price);
        if (!isNull(3)) std::memcpy(&rate, row + offset[3], sizeof rate);
        code[0] = 0;
        if (!isNull(4)) {
            // The text ends at its first zero byte or, when it has none, at the full column
            // length, so the search never leaves the column.
            const void* zero = std::memchr(row + offset[4], 0, length[4]);
            const std::size_t n = zero ? static_cast<const unsigned char*>(zero) - (row + offset[4]) : length[4];
            const std::size_t cut = n < sizeof code - 1 ? n : sizeof code - 1;
            std::memcpy(code, row + offset[4], cut);
            code[cut] = 0;
        }
        // PRICE arrives as an integer scaled by 100: 1999 becomes 19.99 and adds 19. RATE is
        // rounded to the nearest whole number: 2.5 adds 3.
        total += id + name[5] + static_cast<long>(static_cast<float>(price / 100.0)) +
                 static_cast<long>(std::floor(rate + 0.5)) + code[1];
    }
    stop();
    check("fetchNext");
    cursor->close(&status);
    check("close");
    // The metadata is released by hand, while a successful close, free, commit or detach releases
    // its own interface. The status is disposed of last because those calls report through it.
    metadata->release();
    statement->free(&status);
    transaction->commit(&status);
    attachment->detach(&status);
    check("detach");
    provider->release();
    raw->dispose();
    *sum = total;
    return true;
}

#else  // built without Firebird 4's headers

// Leaves sum untouched and calls neither start nor stop, so the caller must test the result before
// using any of them.
bool ObjectFiveColumns(const char*, const char*, const std::function<void()>&, const std::function<void()>&, long*) {
    return false;
}

#endif
