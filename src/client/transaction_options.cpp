// The check of a table's transaction options, before the server sees them.
#include "client/transaction_options.h"

#include <cstdarg>
#include <cstdio>

namespace vorel {
namespace {

// The words of SET TRANSACTION's options outside a RESERVING list: Firebird
// 3's (READ WRITE, READ ONLY, [NO] WAIT, LOCK TIMEOUT n, [ISOLATION LEVEL]
// SNAPSHOT [TABLE [STABILITY]], READ [UN]COMMITTED [[NO] RECORD_VERSION], NO
// AUTO UNDO, IGNORE LIMBO, RESTART REQUESTS, RESERVING) and Firebird 4's
// (READ CONSISTENCY, SNAPSHOT AT NUMBER n, AUTO COMMIT).
constexpr const char* kOptionWords[] = {
    "READ",           "WRITE",       "ONLY",     "WAIT",   "NO",        "LOCK",      "TIMEOUT",
    "ISOLATION",      "LEVEL",       "SNAPSHOT", "TABLE",  "STABILITY", "COMMITTED", "UNCOMMITTED",
    "RECORD_VERSION", "CONSISTENCY", "AUTO",     "UNDO",   "COMMIT",    "IGNORE",    "LIMBO",
    "RESTART",        "REQUESTS",    "AT",       "NUMBER", "RESERVING"};

// Where the text is in the grammar of the options.
enum class Expect {
    kOption,     // an option word
    kName,       // a table name of a RESERVING list
    kAfterName,  // a comma, FOR, or the next option
    kLockType,   // after FOR: SHARED, PROTECTED, READ or WRITE
    kLockMode,   // after SHARED or PROTECTED: READ or WRITE
    kAfterLock,  // a comma, or the next option
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordCharacter(char c) { return IsLetter(c) || IsDigit(c) || c == '_' || c == '$'; }

// Whether the length characters at text are word, case ignored.
bool Is(const char* text, std::size_t length, const char* word) {
    std::size_t i = 0;
    for (; i < length && word[i] != '\0'; ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != word[i]) return false;
    }
    return i == length && word[i] == '\0';
}

bool IsOptionWord(const char* text, std::size_t length) {
    for (const char* word : kOptionWords)
        if (Is(text, length, word)) return true;
    return false;
}

// The longest word or number a reason quotes.
constexpr int kQuoted = 40;

// Writes why into reason (when there is one) and gives false.
bool Refuse(char* reason, std::size_t room, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Refuse(char* reason, std::size_t room, const char* format, ...) {
    if (reason == nullptr || room == 0) return false;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, room, format, arguments);
    va_end(arguments);
    return false;
}

}  // namespace

bool NoTransactionOptions(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (!IsBlank(text[i])) return false;
    return true;
}

bool SeesLaterCommits(const char* options) {
    if (options == nullptr) return false;
    for (const char* c = options; *c != '\0';) {
        if (!IsWordCharacter(*c)) {
            ++c;
            continue;
        }
        const char* word = c;
        while (IsWordCharacter(*c)) ++c;
        const std::size_t length = static_cast<std::size_t>(c - word);
        if (Is(word, length, "COMMITTED") || Is(word, length, "UNCOMMITTED") || Is(word, length, "COMMIT"))
            return true;
    }
    return false;
}

bool AreTransactionOptions(const char* text, std::size_t length, char* reason, std::size_t room) {
    constexpr const char* kHold = "the transaction options hold";
    // Characters no part of the text may hold, a quoted name included.
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == ';')
            return Refuse(reason, room,
                          "%s a ';': they are the options of one SET TRANSACTION statement, and no second statement "
                          "may follow it",
                          kHold);
        if (i + 1 < length && ((text[i] == '-' && text[i + 1] == '-') || (text[i] == '/' && text[i + 1] == '*')))
            return Refuse(reason, room, "%s a comment (-- or /*)", kHold);
    }
    Expect expect = Expect::kOption;
    bool numberMayFollow = false;  // the word before was TIMEOUT or NUMBER
    std::size_t i = 0;
    while (i < length) {
        if (IsBlank(text[i])) {
            ++i;
            continue;
        }
        const char* piece = text + i;
        const bool number = numberMayFollow;
        numberMayFollow = false;
        if (*piece == '"') {
            // A delimited name: up to its closing quote, a doubled quote being
            // one character of it.
            std::size_t end = i + 1;
            for (;; ++end) {
                if (end >= length) return Refuse(reason, room, "%s a quoted name that is not closed", kHold);
                if (text[end] != '"') continue;
                if (end + 1 < length && text[end + 1] == '"') {
                    ++end;
                    continue;
                }
                break;
            }
            if (expect != Expect::kName)
                return Refuse(reason, room, "%s a quoted name outside a RESERVING list of tables", kHold);
            expect = Expect::kAfterName;
            i = end + 1;
            continue;
        }
        if (*piece == ',') {
            if (expect != Expect::kAfterName && expect != Expect::kAfterLock)
                return Refuse(reason, room, "%s a ',' where no RESERVING list of tables takes one", kHold);
            expect = Expect::kName;
            ++i;
            continue;
        }
        if (*piece == '\'')
            return Refuse(reason, room, "%s a quoted string, which no option of SET TRANSACTION takes", kHold);
        if (!IsWordCharacter(*piece)) {
            const unsigned char byte = static_cast<unsigned char>(*piece);
            if (byte > ' ' && byte < 0x7f)
                return Refuse(reason, room, "%s the character '%c', which no option of SET TRANSACTION takes", kHold,
                              *piece);
            return Refuse(reason, room, "%s the byte 0x%02X, which no option of SET TRANSACTION takes", kHold, byte);
        }
        std::size_t wordLength = 0;
        bool digits = true;
        while (i + wordLength < length && IsWordCharacter(piece[wordLength])) {
            digits = digits && IsDigit(piece[wordLength]);
            ++wordLength;
        }
        i += wordLength;
        const int shown = wordLength > static_cast<std::size_t>(kQuoted) ? kQuoted : static_cast<int>(wordLength);
        if (digits) {
            if (!number)
                return Refuse(reason, room,
                              "%s the number %.*s where no option takes one (LOCK TIMEOUT takes its seconds)", kHold,
                              shown, piece);
            expect = Expect::kOption;
            continue;
        }
        if (!IsLetter(*piece))
            return Refuse(reason, room, "%s %.*s, which is no option of SET TRANSACTION", kHold, shown, piece);
        switch (expect) {
            case Expect::kName:
                expect = Expect::kAfterName;
                continue;
            case Expect::kLockType:
                if (Is(piece, wordLength, "SHARED") || Is(piece, wordLength, "PROTECTED")) {
                    expect = Expect::kLockMode;
                    continue;
                }
                [[fallthrough]];
            case Expect::kLockMode:
                if (!Is(piece, wordLength, "READ") && !Is(piece, wordLength, "WRITE"))
                    return Refuse(
                        reason, room,
                        "%s %.*s after FOR in a RESERVING list, which takes [SHARED | PROTECTED] READ or WRITE", kHold,
                        shown, piece);
                expect = Expect::kAfterLock;
                continue;
            case Expect::kAfterName:
                if (Is(piece, wordLength, "FOR")) {
                    expect = Expect::kLockType;
                    continue;
                }
                break;
            case Expect::kOption:
            case Expect::kAfterLock:
                break;
        }
        // The next option.
        if (!IsOptionWord(piece, wordLength))
            return Refuse(reason, room, "%s the word %.*s, which is no option of SET TRANSACTION", kHold, shown, piece);
        expect = Is(piece, wordLength, "RESERVING") ? Expect::kName : Expect::kOption;
        numberMayFollow = Is(piece, wordLength, "TIMEOUT") || Is(piece, wordLength, "NUMBER");
    }
    return true;
}

}  // namespace vorel
