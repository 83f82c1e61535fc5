// LiveTables: the list of live CTable objects, under one lock.
#include "client/live_tables.h"

#include <condition_variable>
#include <mutex>

#include "vorel.h"

namespace vorel {
namespace {

std::mutex tablesMutex;
CTable* firstTable = nullptr;

// The pass of CloseCursors under way, read and written under tablesMutex:
// the table whose cursor it is closing, which Remove waits for, and the one
// it goes on with, which Remove moves along when it goes.
CTable* closing = nullptr;
CTable* closingNext = nullptr;
// One pass at a time.
std::mutex passMutex;

// Signalled when a close ends. Made once and never destroyed: tables that
// static destructors destroy at exit still wait on it.
std::condition_variable& CloseEnded() {
    static std::condition_variable* ended = new std::condition_variable;
    return *ended;
}

}  // namespace

void LiveTables::Add(CTable& table) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    table.previousLive = nullptr;
    table.nextLive = firstTable;
    if (firstTable != nullptr) firstTable->previousLive = &table;
    firstTable = &table;
}

void LiveTables::Remove(CTable& table) {
    std::unique_lock<std::mutex> lock(tablesMutex);
    // A table whose cursor CloseCursors is closing stays until the close ends.
    if (closing == &table) CloseEnded().wait(lock, [&] { return closing != &table; });
    if (closingNext == &table) closingNext = table.nextLive;
    if (table.previousLive != nullptr)
        table.previousLive->nextLive = table.nextLive;
    else if (firstTable == &table)
        firstTable = table.nextLive;
    if (table.nextLive != nullptr) table.nextLive->previousLive = table.previousLive;
    table.previousLive = nullptr;
    table.nextLive = nullptr;
}

// Each close is a client call, made outside the lock as LeaveDatabase makes
// its own: on a server that does not answer it can wait for minutes, and
// other threads building and destroying their tables meanwhile need the
// lock. Tables added during the pass come before it and have no cursor of
// the time before it to close.
void LiveTables::CloseCursors() {
    std::lock_guard<std::mutex> pass(passMutex);
    std::unique_lock<std::mutex> lock(tablesMutex);
    for (CTable* table = firstTable; table != nullptr; table = closingNext) {
        closing = table;
        closingNext = table->nextLive;
        lock.unlock();
        table->CloseCursor();
        lock.lock();
        closing = nullptr;
        CloseEnded().notify_all();
    }
    closingNext = nullptr;
}

void LiveTables::ForgetAttachment(const CDataBase& database) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive)
        if (table->database == &database) table->ForgetAttachment(CTable::kLostWithAbort);
}

void LiveTables::LoseToUnload() {
    std::lock_guard<std::mutex> lock(tablesMutex);
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive)
        table->ForgetAttachment(CTable::kLostWithUnload);
}

int LiveTables::HoldingWork(const CDataBase& database) {
    std::lock_guard<std::mutex> lock(tablesMutex);
    int holding = 0;
    for (CTable* table = firstTable; table != nullptr; table = table->nextLive)
        if (table->database == &database && table->transaction != 0) ++holding;
    return holding;
}

// The client work of each table is done outside the lock, so that other
// threads building and destroying tables of their own need not wait for it
// (a commit on a server that does not answer can take minutes). The tables
// of this database are this thread's to use meanwhile; the link to the
// database is cut under the lock, where the look-ups read it.
void LiveTables::LeaveDatabase(const CDataBase& database) {
    CTable* left = nullptr;
    for (;;) {
        CTable* found = nullptr;
        {
            std::lock_guard<std::mutex> lock(tablesMutex);
            if (left != nullptr) left->database = nullptr;
            for (CTable* table = firstTable; table != nullptr && found == nullptr; table = table->nextLive)
                if (table->database == &database) found = table;
        }
        if (found == nullptr) return;
        found->LeaveDatabase();
        left = found;
    }
}

}  // namespace vorel
