// The room a thread keeps for the texts of a failure that the object
// interface delivers as a status vector of the isc_* calls.
#pragma once

#include <cstddef>

namespace vorel {

// The calling thread's room (size bytes), which holds the texts of the
// thread's last delivered failure until its next one: the client's own
// status is disposed of before its call returns, and a status vector has no
// room of its own for a path or an operating system's message. Null (size
// 0) when the thread's record cannot be made.
char* DeliveredTextRoom(std::size_t* size);

}  // namespace vorel
