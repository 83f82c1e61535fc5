// Separate objects in separate threads at once: eight threads whose first
// library call starts at the same moment, each with its own CDataBase and
// CTable, on one database file and on one file each.
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"
#include "private_library.h"

namespace vorel_test {
namespace {

constexpr int kThreads = 8;
constexpr long kRows = 100;

// Holds every thread until all have arrived, then lets them go together.
class Barrier {
public:
    explicit Barrier(int count) : waiting(count) {}
    void ArriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex);
        if (--waiting == 0) {
            released.notify_all();
            return;
        }
        released.wait(lock, [this] { return waiting == 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    int waiting;
};

// What one thread saw; checked by the test's own thread.
struct Outcome {
    std::string failure;  // the first step that failed, "" when none did
    long rows = 0;
    long sum = 0;
};

// Writes kRows rows tagged with the thread's number in one transaction,
// commits, then reads its own rows back in order.
void WriteAndRead(CTable& table, int number, Outcome& outcome) {
    for (long n = 1; n <= kRows; ++n) {
        const std::string insert =
            "INSERT INTO ITEMS (THREAD_NO, N) VALUES (" + std::to_string(number) + ", " + std::to_string(n) + ")";
        if (!table.ExecImmediateQuery(insert.c_str())) {
            outcome.failure = "insert " + std::to_string(n);
            return;
        }
    }
    if (!table.Commit()) {
        outcome.failure = "commit";
        return;
    }
    const std::string select = "SELECT N FROM ITEMS WHERE THREAD_NO = " + std::to_string(number) + " ORDER BY N";
    if (!table.ExecQuery(select.c_str())) {
        outcome.failure = "query";
        return;
    }
    for (bool row = !table.IsEof(); row; row = table.MoveNext()) {
        long n = 0;
        table.GetLongValueAt(n, 0);
        if (n != outcome.rows + 1) {
            outcome.failure = "row " + std::to_string(outcome.rows + 1) + " is " + std::to_string(n);
            return;
        }
        ++outcome.rows;
        outcome.sum += n;
    }
    if (!table.IsEof()) outcome.failure = "walk";
    if (!table.Commit()) outcome.failure = "last commit";
}

class ThreadTest : public DatabaseTest {
protected:
    // Runs body(number, outcome) in kThreads threads released together, with
    // no client table built before (the first call of the threads builds
    // it), and checks every outcome.
    template <typename Body>
    void RunThreads(Body body) {
        KillVorelInstance();
        Barrier start(kThreads);
        std::vector<Outcome> outcomes(kThreads);
        std::vector<std::thread> threads;
        for (int number = 0; number < kThreads; ++number) {
            threads.emplace_back([&, number] {
                start.ArriveAndWait();
                body(number, outcomes[number]);
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int number = 0; number < kThreads; ++number) {
            const Outcome& outcome = outcomes[number];
            EXPECT_EQ(outcome.failure, "") << "thread " << number;
            EXPECT_EQ(outcome.rows, kRows) << "thread " << number;
            EXPECT_EQ(outcome.sum, kRows * (kRows + 1) / 2) << "thread " << number;
        }
    }

    // One thread's work on the test's database: attach, write and read its
    // rows, detach.
    void AttachWriteAndRead(int number, Outcome& outcome) {
        CDataBase db(path.c_str());
        if (!db.Connect(target.user.c_str(), target.password.c_str())) {
            outcome.failure = "connect";
            return;
        }
        {
            CTable table(db);
            WriteAndRead(table, number, outcome);
        }
        if (!db.Disconnect()) outcome.failure = "disconnect";
    }

    static constexpr const char* kItems = "CREATE TABLE ITEMS (THREAD_NO INTEGER NOT NULL, N INTEGER NOT NULL)";
};

TEST_F(ThreadTest, EightThreadsOnOneDatabaseFile) {
    Run(kItems);
    RunThreads([this](int number, Outcome& outcome) { AttachWriteAndRead(number, outcome); });
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM ITEMS"), std::to_string(kThreads * kRows));
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(DISTINCT THREAD_NO) AS VARCHAR(12)) FROM ITEMS"), std::to_string(kThreads));
}

// The same with a call deadline: every call of every thread goes through the
// one watcher, which the last ones leave running until the client unloads.
TEST_F(ThreadTest, EightThreadsOnOneDatabaseFileWithACallDeadline) {
    Run(kItems);
    vorel_test::WriteConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() +
                                   "\n[Connection]\nCallTimeout=60\n");
    RunThreads([this](int number, Outcome& outcome) { AttachWriteAndRead(number, outcome); });
    vorel_test::WriteClientPath(vorel_test::DefaultClientPath());
    KillVorelInstance();
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM ITEMS"), std::to_string(kThreads * kRows));
}

// Each thread destroys its database before its table: the table's last
// insert is committed by that, while the other threads go on.
TEST_F(ThreadTest, EightThreadsEachDestroyingItsDatabaseBeforeItsTable) {
    Run(kItems);
    RunThreads([this](int number, Outcome& outcome) {
        auto db = std::make_unique<CDataBase>(path.c_str());
        if (!db->Connect(target.user.c_str(), target.password.c_str())) {
            outcome.failure = "connect";
            return;
        }
        auto table = std::make_unique<CTable>(*db);
        WriteAndRead(*table, number, outcome);
        const std::string last = "INSERT INTO ITEMS (THREAD_NO, N) VALUES (" + std::to_string(number) + ", 0)";
        if (!table->ExecImmediateQuery(last.c_str())) outcome.failure = "last insert";
        db.reset();
        if (table->Commit() || table->ExecQuery("SELECT N FROM ITEMS")) outcome.failure = "call after the database";
    });
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(12)) FROM ITEMS WHERE N = 0"), std::to_string(kThreads));
}

TEST_F(ThreadTest, EightThreadsOnADatabaseFileEach) {
    RunThreads([this](int number, Outcome& outcome) {
        const std::string own = target.PathOf(file.substr(file.rfind('/') + 1) + ".thread" + std::to_string(number));
        std::remove((target.directory + "/" + own.substr(own.rfind('/') + 1)).c_str());
        CDataBase db(own.c_str());
        const std::string create = "CREATE DATABASE '" + own + "' USER '" + target.user + "' PASSWORD '" +
                                   target.password + "' DEFAULT CHARACTER SET NONE";
        if (!db.Create(create.c_str(), true)) {
            outcome.failure = "create";
            return;
        }
        {
            CTable table(db);
            if (!table.ExecImmediateQuery(kItems) || !table.Commit()) {
                outcome.failure = "create table";
                return;
            }
            WriteAndRead(table, number, outcome);
        }
        if (!db.Drop()) outcome.failure = "drop";
    });
}

}  // namespace
}  // namespace vorel_test
