// The life of the client in the process (client/process_life.cpp): the table
// of entry points is built and destroyed there (client_api.h declares those
// calls), the exit, fork and unload handlers run there, and each load of the
// client that really ends (its module unmapped, its teardown run) starts a new
// generation of handles.
#ifndef VOREL_PROCESS_LIFE_H
#define VOREL_PROCESS_LIFE_H

#include <atomic>

namespace vorel {

// The generation of the client's handles: it grows by one each time a
// client that made an attachment is unloaded and leaves the process (its
// teardown ended every attachment it made). A client that stays in memory
// (the embedded engine holds it) keeps its handles valid, and the generation
// with them. An object records the generation its handles were made in;
// handles of an earlier one are dead, and a later load may hand out the same
// values for attachments of its own, so they are never passed to the client
// again.
extern std::atomic<unsigned> loadGeneration;

inline unsigned LoadGeneration() { return loadGeneration.load(std::memory_order_acquire); }

// Why an object of an earlier generation fails: its handles died with the
// client's unload.
constexpr const char* kUnloadedHandles =
    "the Firebird client was unloaded (KillVorelInstance) since the attachment was made: the attachment ended with "
    "it, and its uncommitted work was lost (Connect attaches the database anew)";

}  // namespace vorel

#endif  // VOREL_PROCESS_LIFE_H
