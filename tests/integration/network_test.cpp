// The way to the server against a real Firebird: [Connection]
// StatementTimeout (kept by Firebird 4 and later servers, refused on older
// ones), the failover walk of Connect, the path attached and the replica
// mode.
#include <chrono>
#include <memory>
#include <string>

#include "configured_fixture.h"
#include "last_error.h"
#include "private_library.h"

namespace vorel_test {
namespace {

using Clock = std::chrono::steady_clock;

// The client's codes (ibase.h, which these tests do not include): a network
// request that could not be completed, an I/O error on the database file,
// and a refused login.
constexpr long kNetworkError = 335544721;
constexpr long kIoError = 335544344;
constexpr long kLogin = 335544472;
// What the server's end of a statement gives first: "operation was
// cancelled" (the timeout's own code follows it).
constexpr long kCancelled = 335544794;

// A statement that runs 5 s on the server: a loop until then.
constexpr const char kFiveSeconds[] =
    "EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE T TIMESTAMP; BEGIN T = CAST('NOW' AS TIMESTAMP); N = 0; "
    "WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < 5000) DO N = N + 1; SUSPEND; END";


// The path of a database on a server that cannot be reached: nothing
// listens on port 1 of the loopback.
std::string UnreachablePath(const std::string& file) { return "127.0.0.1/1:" + file; }

class NetworkTest : public ConfiguredTest {
protected:
    // The engine's major version: 3 or 4 (and later).
    int EngineMajor() {
        const std::string version = Scalar("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE");
        return version.empty() ? 0 : version[0] - '0';
    }
    bool Connect(CDataBase& db) { return db.Connect(target.user.c_str(), target.password.c_str()); }
    std::string AttachedPath(CDataBase& db) {
        char attached[1024] = {};
        db.GetAttachedPath(attached, sizeof attached);
        return attached;
    }
};

TEST_F(NetworkTest, StatementTimeoutEndsALongStatementAndTheTableGoesOn) {
    const int major = EngineMajor();
    Run("CREATE TABLE T (N INTEGER)");
    Run("INSERT INTO T VALUES (7)");
    UseConfiguration("StatementTimeout=1000");
    CDataBase db(path.c_str());
    if (major < 4) {
        // Firebird 3 cannot keep it: the attach is refused, not run without it.
        EXPECT_FALSE(Connect(db));
        const LastError why = Last();
        EXPECT_EQ(why.code, -1);
        EXPECT_NE(why.text.find("StatementTimeout"), std::string::npos) << why.text;
        char attached[8] = "x";
        db.GetAttachedPath(attached, sizeof attached);
        EXPECT_STREQ(attached, "");
        return;
    }
    ASSERT_TRUE(Connect(db)) << Last().text;
    CTable table(db);
    const auto start = Clock::now();
    EXPECT_FALSE(table.ExecQuery(kFiveSeconds));
    const auto took = Clock::now() - start;
    const LastError why = Last();
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(why.code, kCancelled) << why.text;
    // The same table, its transaction and the attachment go on.
    ASSERT_TRUE(table.ExecQuery("SELECT N FROM T")) << Last().text;
    long value = 0;
    EXPECT_EQ(table.GetLongValueAt(value, 0), 7);
    EXPECT_TRUE(table.ExecImmediateQuery("INSERT INTO T VALUES (8)")) << Last().text;
    EXPECT_TRUE(table.Commit()) << Last().text;
    EXPECT_EQ(Scalar("SELECT CAST(COUNT(*) AS VARCHAR(10)) FROM T"), "2");
}

TEST_F(NetworkTest, ConnectWalksPastAPathThatCannotBeReached) {
    CDataBase db(UnreachablePath(file).c_str());
    EXPECT_EQ(AttachedPath(db), "");
    ASSERT_TRUE(db.AddFailover(UnreachablePath(file + ".second").c_str()));
    ASSERT_TRUE(db.AddFailover(path.c_str()));
    ASSERT_TRUE(Connect(db)) << Last().text;
    EXPECT_EQ(AttachedPath(db), path);
    {
        CTable table(db);
        EXPECT_TRUE(table.ExecQuery("SELECT 1 FROM RDB$DATABASE")) << Last().text;
        table.Commit();
    }
    // Each Connect walks the list again.
    ASSERT_TRUE(Connect(db)) << Last().text;
    EXPECT_EQ(AttachedPath(db), path);
    EXPECT_TRUE(db.Disconnect());
    EXPECT_EQ(AttachedPath(db), "");
}

TEST_F(NetworkTest, EveryPathUnreachableFailsWithTheClientsNetworkError) {
    CDataBase db(UnreachablePath(file).c_str());
    ASSERT_TRUE(db.AddFailover(UnreachablePath(file + ".second").c_str()));
    EXPECT_FALSE(Connect(db));
    EXPECT_EQ(Last().code, kNetworkError) << Last().text;
}

TEST_F(NetworkTest, AnAnswerOfAServerReachedStopsTheWalk) {
    // A file that does not exist, on a server (or engine) that answers: the
    // failover path is not tried.
    CDataBase missing(target.PathOf("no-such-database.fdb").c_str());
    ASSERT_TRUE(missing.AddFailover(path.c_str()));
    EXPECT_FALSE(Connect(missing));
    EXPECT_EQ(Last().code, kIoError) << Last().text;
    if (!target.server) return;
    // Credentials refused are not "cannot be reached" either.
    CDataBase refused(path.c_str());
    ASSERT_TRUE(refused.AddFailover(path.c_str()));
    EXPECT_FALSE(refused.Connect(target.user.c_str(), "not the password"));
    EXPECT_EQ(Last().code, kLogin) << Last().text;
}

TEST_F(NetworkTest, ReplicaModeOfADatabaseThatIsNoReplica) {
    const int major = EngineMajor();
    auto db = Attach();
    const int mode = db->GetReplicaMode();
    if (major >= 4) {
        EXPECT_EQ(mode, 0) << Last().text;
        EXPECT_EQ(Last().code, 0);
    } else {
        EXPECT_EQ(mode, -1);
        const LastError why = Last();
        EXPECT_EQ(why.code, -1);
        EXPECT_NE(why.text.find("replica"), std::string::npos) << why.text;
    }
    EXPECT_TRUE(db->Disconnect());
    EXPECT_EQ(db->GetReplicaMode(), -1);
    EXPECT_EQ(Last().code, -1);
}

TEST_F(NetworkTest, AddFailoverRefusesWhatIsNoPath) {
    CDataBase db(path.c_str());
    EXPECT_FALSE(db.AddFailover(nullptr));
    EXPECT_EQ(Last().code, -1);
    EXPECT_FALSE(db.AddFailover(""));
    EXPECT_FALSE(db.AddFailover(std::string(40000, 'x').c_str()));
    EXPECT_EQ(Last().code, -1);
    // The object's own path still attaches.
    ASSERT_TRUE(Connect(db)) << Last().text;
    EXPECT_EQ(AttachedPath(db), path);
    // A room of 5 gets 4 bytes and the terminator.
    char cut[5] = "....";
    db.GetAttachedPath(cut, sizeof cut);
    EXPECT_EQ(std::string(cut), path.substr(0, 4));
}

}  // namespace
}  // namespace vorel_test
