// The raw object interface's read of the benchmark's five columns, in a
// source of its own compiled with Firebird 4's headers (bench/object_read.cpp).
#ifndef VOREL_BENCH_OBJECT_READ_H
#define VOREL_BENCH_OBJECT_READ_H

#include <functional>

// Attaches to the embedded database at path through the client's object
// interface (the client the benchmark links), runs sql (ID, NAME, PRICE,
// RATE, CODE), fetches every row into one message and reads the five values
// in place, as the raw isc_* pass reads them from its buffers; start and
// stop bracket the fetch loop. Returns the same checksum; exits the program
// with a message on any failure. False when the program was built without
// Firebird 4's headers (nothing is run).
bool ObjectFiveColumns(const char* path, const char* sql, const std::function<void()>& start,
                       const std::function<void()>& stop, long* sum);

#endif  // VOREL_BENCH_OBJECT_READ_H
