// The options of a table's transactions, given as the text that follows SET
// TRANSACTION: checked before the server sees them, so that the statement
// the library runs is one SET TRANSACTION and nothing more.
#ifndef VOREL_TRANSACTION_OPTIONS_H
#define VOREL_TRANSACTION_OPTIONS_H

#include <cstddef>

namespace vorel {

// What precedes the options in the statement that starts a transaction.
constexpr const char kSetTransaction[] = "SET TRANSACTION ";

// Whether length characters of text are blanks only (none at all too): no
// options, the client's default transaction.
bool NoTransactionOptions(const char* text, std::size_t length);

// Whether length characters of text can be the options of one SET
// TRANSACTION statement: the option words Firebird's SET TRANSACTION takes
// (case ignored), a number only after TIMEOUT or NUMBER, and table names
// (plain or in double quotes) and commas only in a RESERVING list. A ; or a
// comment (-- or /*) anywhere, even inside a quoted name, a quoted string,
// any other character or word, and a quoted name left open make it no such
// text. Which options go together, and their values, are the server's to
// decide. When it cannot be, and reason is not null, why is written there
// (at most room - 1 characters and a terminator).
bool AreTransactionOptions(const char* text, std::size_t length, char* reason = nullptr, std::size_t room = 0);

// Whether a transaction started with these options (null or blank: the
// client's default, a snapshot) may read what others commit while it runs:
// READ COMMITTED (and READ UNCOMMITTED, which Firebird takes for it), and
// Firebird 4's AUTO COMMIT, which commits after each statement. A statement
// prepared afresh in such a transaction sees the metadata others committed
// meanwhile.
bool SeesLaterCommits(const char* options);

}  // namespace vorel

#endif  // VOREL_TRANSACTION_OPTIONS_H
