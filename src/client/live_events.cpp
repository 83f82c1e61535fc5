// LiveEvents: the steps the events source registers, called where the
// database and the process life need them.
#include "client/live_events.h"

#include <atomic>

namespace vorel {
namespace {

// Forwards each call through one atomically published table of function pointers, without a lock.
std::atomic<const LiveEventsSteps*> registered{nullptr};

}  // namespace

// Release pairs with the acquire loads below, so a thread that sees the pointer also sees the
// table's contents. Only the pointer is kept: the table must outlive every later call.
void LiveEvents::Register(const LiveEventsSteps* steps) { registered.store(steps, std::memory_order_release); }

void LiveEvents::LeaveAttachment(const CDataBase& database, bool destroyed) {
    // Read once, so the null test and the call use the same table even if Register runs in
    // between.
    const LiveEventsSteps* steps = registered.load(std::memory_order_acquire);
    if (steps != nullptr) steps->leaveAttachment(database, destroyed);
}

void LiveEvents::ForgetAttachment(const CDataBase& database) {
    const LiveEventsSteps* steps = registered.load(std::memory_order_acquire);
    if (steps != nullptr) steps->forgetAttachment(database);
}

void LiveEvents::EndAll(bool callClient, bool join, const char* reason) {
    const LiveEventsSteps* steps = registered.load(std::memory_order_acquire);
    if (steps != nullptr) steps->endAll(callClient, join, reason);
}

bool LiveEvents::HoldsEventConnection() {
    const LiveEventsSteps* steps = registered.load(std::memory_order_acquire);
    // With no table the answer is false.
    return steps != nullptr && steps->holdsEventConnection();
}

}  // namespace vorel
