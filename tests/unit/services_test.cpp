// Backup, restore, validation, sweep and statistics against the fake client:
// the service parameter blocks byte for byte, the query loop (lines, a
// backup streamed to the host, a restore fed from it), and every failure
// path leaving no service attached and no file behind.
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_fixture.h"
#include "last_error.h"
#include "test_platform.h"

namespace {

const char kUser[] = "SYSDBA";
const char kPassword[] = "masterkey";
// A database on a server, its name with a space, a quote and non-ASCII bytes.
const char kServerPath[] = "db.example/3051:/data/l'été base.fdb";
// What is left of kServerPath once the host and port are taken off. The start requests carry this
// part, because the service already runs on that server, while the attach names the server.
const char kServerDatabase[] = "/data/l'été base.fdb";

// Appends each value as one char, so zero bytes stay inside the string. Expected blocks are full
// of zeros, and building them from a C string literal would cut them at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string text;
    for (int byte : bytes) text += static_cast<char>(byte);
    return text;
}

// A request's text item: tag, two length bytes, the text.
std::string Text(int tag, const std::string& text) {
    // The length goes low byte first: the 6 characters of "stdout" give 6, 0, and a piece of 3000
    // bytes gives 184, 11 (11 * 256 + 184). Two bytes hold at most 65535, so longer texts do not
    // fit.
    return static_cast<char>(tag) + Bytes({static_cast<int>(text.size() & 0xff), static_cast<int>(text.size() >> 8)}) +
           text;
}

// A request's number item: tag and four bytes, least significant first.
std::string Number(int tag, unsigned long value) {
    // There are no length bytes here, unlike Text: 10 becomes the tag, then 10, 0, 0, 0. Items
    // that do need a length before their number, such as the timeouts, are written out with Bytes
    // instead.
    return static_cast<char>(tag) + Bytes({static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                                           static_cast<int>((value >> 16) & 0xff), static_cast<int>(value >> 24)});
}

// The attach block: version 2, then user and password with one length byte.
std::string AttachBlock(const std::string& extra = "") {
    // The 6 and the 9 are the lengths of kUser and kPassword; change them together with those
    // constants, or every comparison of an attach block fails.
    return Bytes({isc_spb_version, isc_spb_current_version}) + Bytes({isc_spb_user_name, 6}) + kUser +
           Bytes({isc_spb_password, 9}) + kPassword + extra;
}

// Answers of a query: one line, bytes of a stream, a request for input.
std::string Line(const std::string& text) { return Text(isc_info_svc_line, text) + Bytes({isc_info_end}); }
// One piece of a streamed backup. Further pieces need further answers, since the stream is over
// only when a later query brings no more.
std::string Stream(const std::string& bytes) { return Text(isc_info_svc_to_eof, bytes) + Bytes({isc_info_end}); }
std::string Wants(unsigned long size) {
    // The empty line item says that the service has no output of its own in this answer, only a
    // wish for up to size bytes of input.
    return Number(isc_info_svc_stdin, size) + Text(isc_info_svc_line, "") + Bytes({isc_info_end});
}

// The probe attach to a backup's name on a server: the file does not exist.
void NoSuchFileOnServer() {
    // Backup to a server goes on only after this answer to its probe. With nothing scripted the
    // fake's attach succeeds, which Backup reads as a file already there, so tests of a
    // server-side backup that should reach the service call this first.
    fake::Answer answer;
    answer.status = {isc_arg_gds, isc_io_error, isc_arg_unix, ENOENT};
    answer.result = isc_io_error;
    fake::Script("isc_attach_database", answer);
}

// The progress callback of these tests. The context must point to a vector of strings, and each
// line is copied into it, so the pointer need not stay valid after the call.
void Collect(void* context, const char* line) {
    static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Reads in binary so that no line end is translated. A missing file gives an empty string just as
// an empty file does; use Exists to tell them apart.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Gives each test a temporary directory and a host file name of its own, and checks after each
// test that no service is still attached.
class ServiceManagerTest : public fake::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // The directory is checked before it is used: with an empty name, hostFile would point to
        // the root of the file system. The file itself is not made here, because Backup refuses a
        // name that exists; tests that need it write it themselves.
        directory = vorel_test::MakeTemporaryDirectory("vorel-services");
        ASSERT_FALSE(directory.empty());
        hostFile = directory + "/backup 'é'.fbk";
    }
    void TearDown() override {
        // The file goes first, since std::filesystem::remove takes a directory only when it is
        // empty. Most tests leave no file, so the result of std::remove is not looked at, and the
        // error_code form keeps a failed removal from throwing.
        std::remove(hostFile.c_str());
        std::error_code error;
        std::filesystem::remove(directory, error);
        EXPECT_EQ(fake::Live().services, 0);
        ClientTest::TearDown();
    }
    // Filled by Collect, which only appends: a test that runs several operations clears it between
    // them.
    std::vector<std::string> lines;
    std::string directory;
    std::string hostFile;
};

TEST_F(ServiceManagerTest, ServerSideBackupSendsTheBlocksAndHandsEachLineToProgressInOrder) {
    CDataBase db(kServerPath);
    NoSuchFileOnServer();
    // Two answers but three queries below: the third finds nothing more to say and ends the loop.
    // The second line comes with a line end and the first without, yet both reach progress without
    // one.
    fake::SetServiceAnswers({Line("gbak: first"), Line("gbak: second\n")});
    ASSERT_TRUE(db.Backup(kUser, kPassword, "/backups/my \"base\".fbk", false, Collect, &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"gbak: first", "gbak: second"}));
    EXPECT_EQ(fake::CallNames(), (std::vector<std::string>{"isc_attach_database", "isc_service_attach",
                                                           "isc_service_start", "isc_service_query",
                                                           "isc_service_query", "isc_service_query",
                                                           "isc_service_detach"}));
    // The probe names the backup file on the same server.
    EXPECT_EQ(fake::CallsNamed("isc_attach_database")[0].Text("path"), "db.example/3051:/backups/my \"base\".fbk");
    const fake::Call attach = fake::CallsNamed("isc_service_attach")[0];
    EXPECT_EQ(attach.Text("name"), "db.example/3051:service_mgr");
    EXPECT_EQ(attach.Text("spb"), AttachBlock());
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_backup}) + Text(isc_spb_dbname, kServerDatabase) +
                  Text(isc_spb_bkp_file, "/backups/my \"base\".fbk") + Bytes({isc_spb_verbose}));
    // Nothing is sent with a query when no timeout is set. 65535 is the largest buffer size that
    // the call's 16-bit length can state.
    for (const fake::Call& query : fake::CallsNamed("isc_service_query")) {
        EXPECT_EQ(query.Text("send"), "");
        EXPECT_EQ(query.Text("receive"), Bytes({isc_info_svc_line}));
        EXPECT_EQ(query.Value("bufferLength"), 65535);
    }
}

TEST_F(ServiceManagerTest, WithoutProgressNoVerboseOutputIsAskedFor) {
    CDataBase db("/data/base.fdb");
    ASSERT_TRUE(db.Backup(kUser, kPassword, hostFile.c_str()));
    // The embedded engine's service manager, and no probe: the file is the host's.
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 0);
    EXPECT_EQ(fake::CallsNamed("isc_service_attach")[0].Text("name"), "service_mgr");
    // The request ends with the file name: isc_spb_verbose is added only when there is a progress
    // function to take the lines.
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_backup}) + Text(isc_spb_dbname, "/data/base.fdb") +
                  Text(isc_spb_bkp_file, hostFile));
}

TEST_F(ServiceManagerTest, StreamedBackupWritesTheServicesBytesIntoTheHostFile) {
    CDataBase db(kServerPath);
    // The middle answer holds no data and only says that none is ready yet. The loop must ask
    // again instead of taking it for the end, so the file gets 6 + 6 = 12 bytes, and a fourth
    // query finds the end.
    fake::SetServiceAnswers({Stream("first "), Bytes({isc_info_data_not_ready, isc_info_end}), Stream("second")});
    ASSERT_TRUE(db.Backup(kUser, kPassword, hostFile.c_str(), true, Collect, &lines));
    EXPECT_EQ(Contents(hostFile), "first second");
    // No verbose lines with stdout: the library's own count, at the end.
    EXPECT_EQ(lines, (std::vector<std::string>{"backup: 12 bytes received"}));
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 0);
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_backup}) + Text(isc_spb_dbname, kServerDatabase) + Text(isc_spb_bkp_file, "stdout"));
    const std::vector<fake::Call> queries = fake::CallsNamed("isc_service_query");
    ASSERT_EQ(queries.size(), 4u);
    for (const fake::Call& query : queries) EXPECT_EQ(query.Text("receive"), Bytes({isc_info_svc_to_eof}));
}

TEST_F(ServiceManagerTest, StreamedRestoreSendsTheFileAsTheServiceAsksThenItsEnd) {
    {
        // The block closes the stream, so all 15 bytes are on disk before Restore opens the file.
        std::ofstream out(hostFile, std::ios::binary);
        out << "0123456789abcde";
    }
    CDataBase db(kServerPath);
    // Traced over the 15-byte file: the first query sends nothing and is asked for 10 bytes; the
    // second sends "0123456789" and gets a line; the third, owing nothing, sends nothing; the
    // fourth sends the 5 bytes left; the fifth answers the last request with an empty item, which
    // tells the service that the file has ended.
    fake::SetServiceAnswers({Wants(10), Line("gbak: restoring"), Wants(10), Wants(10)});
    ASSERT_TRUE(db.Restore(kUser, kPassword, hostFile.c_str(), true, false, Collect, &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"gbak: restoring"}));
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_restore}) + Text(isc_spb_bkp_file, "stdin") +
                  Text(isc_spb_dbname, kServerDatabase) + Bytes({isc_spb_verbose}) +
                  Number(isc_spb_options, isc_spb_res_create));
    const std::vector<fake::Call> queries = fake::CallsNamed("isc_service_query");
    ASSERT_EQ(queries.size(), 5u);
    const std::vector<std::string> sent = {"", Text(isc_info_svc_line, "0123456789"), "",
                                           Text(isc_info_svc_line, "abcde"), Text(isc_info_svc_line, "")};
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(queries[i].Text("send"), sent[i]) << "query " << i;
        // Input requests and output lines are asked for together in each query, because the
        // service may want either next.
        EXPECT_EQ(queries[i].Text("receive"), Bytes({isc_info_svc_stdin, isc_info_svc_line}));
    }
}

TEST_F(ServiceManagerTest, RestoreReplacesOnlyWhenAskedAndNeverWhileAttached) {
    struct Case {
        bool replace;
        unsigned long option;
    };
    // Without replace the request carries the create option, with it the replace option, and never
    // both. Reset drops the recorded calls, so index 0 below is the start made in this round.
    for (const Case c : {Case{false, isc_spb_res_create}, Case{true, isc_spb_res_replace}}) {
        fake::Reset();
        CDataBase db("/data/base.fdb");
        ASSERT_TRUE(db.Restore(kUser, kPassword, "/backups/base.fbk", false, c.replace));
        EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
                  Bytes({isc_action_svc_restore}) + Text(isc_spb_bkp_file, "/backups/base.fbk") +
                      Text(isc_spb_dbname, "/data/base.fdb") + Number(isc_spb_options, c.option));
    }
    fake::Reset();
    CDataBase attached("/data/base.fdb");
    ASSERT_TRUE(attached.Connect(kUser, kPassword));
    // Forgets the calls made by Connect, so the empty list below proves that the refusal came
    // before any client call, even though replace was asked for.
    fake::ClearCalls();
    EXPECT_FALSE(attached.Restore(kUser, kPassword, "/backups/base.fbk", false, true));
    EXPECT_EQ(vorel_test::Last().code, -1);
    EXPECT_NE(vorel_test::Last().text.find("Disconnect first"), std::string::npos);
    EXPECT_TRUE(fake::CallNames().empty());
    attached.Disconnect();
}

TEST_F(ServiceManagerTest, ARestoreCountsAsMadeOnceTheDatabaseOpens) {
    CDataBase db(kServerPath);
    ASSERT_TRUE(db.Restore(kUser, kPassword, "/backups/base.fbk"));
    // The service is detached before the database is opened. That attach is a check of the result
    // and is undone at once, so a successful Restore leaves the object disconnected.
    EXPECT_EQ(fake::CallNames(),
              (std::vector<std::string>{"isc_service_attach", "isc_service_start", "isc_service_query",
                                        "isc_service_detach", "isc_attach_database", "isc_detach_database"}));
    EXPECT_EQ(fake::CallsNamed("isc_attach_database")[0].Text("path"), kServerPath);
    // A service that ended without an error and without a database.
    fake::Reset();
    // The service itself reports success here; only the attach that follows fails. Restore must
    // then return false with the library's own reason, not the client's code.
    fake::Fail("isc_attach_database", isc_io_error);
    EXPECT_FALSE(db.Restore(kUser, kPassword, "/backups/base.fbk"));
    EXPECT_EQ(vorel_test::Last().code, -1);
    EXPECT_NE(vorel_test::Last().text.find("ended without making the database"), std::string::npos);
    EXPECT_EQ(fake::Live().databases, 0);
}

TEST_F(ServiceManagerTest, ValidationCountsTheErrorsItsSummaryReports) {
    struct Case {
        std::vector<std::string> answers;
        bool valid;
        const char* reason;
    };
    // Counts of several summary lines are added up: 3 record errors and 2 index page errors give
    // 5. Output without such a line means a valid database.
    const std::vector<Case> cases = {
        {{Line("Validation started")}, true, ""},
        {{Line("Summary of validation errors"), Line("\tNumber of record level errors\t: 3"),
          Line("\tNumber of index page errors\t: 2")},
         false, "the validation found 5 error(s)"},
    };
    // The summary as the service ends with it: the query's error, one
    // message per finding with its count (the fake's text of each says
    // "error").
    fake::Answer summary;
    // Here the findings come in the status vector of a failed query, not as lines. Each message is
    // followed by its count, so 1 + 2 gives the 3 errors expected below, and no warnings.
    summary.status = {isc_arg_gds, 335740952, isc_arg_gds, 335740987, isc_arg_number, 1,
                      isc_arg_gds, 335740989, isc_arg_number, 2};
    summary.result = 335740952;
    fake::Script("isc_service_query", summary);
    CDataBase corrupt("/data/base.fdb");
    EXPECT_FALSE(corrupt.Validate(kUser, kPassword));
    EXPECT_EQ(vorel_test::Last().code, -1);
    EXPECT_NE(vorel_test::Last().text.find("the validation found 3 error(s) and 0 warning(s)"), std::string::npos)
        << vorel_test::Last().text;
    EXPECT_EQ(fake::Live().services, 0);
    for (const Case& c : cases) {
        fake::Reset();
        lines.clear();
        fake::SetServiceAnswers(c.answers);
        CDataBase db("/data/base.fdb");
        EXPECT_EQ(db.Validate(kUser, kPassword, Collect, &lines), c.valid);
        // The summary lines are counted by the library and still handed to progress, so every
        // scripted line arrives.
        EXPECT_EQ(lines.size(), c.answers.size());
        if (!c.valid) {
            EXPECT_NE(vorel_test::Last().text.find(c.reason), std::string::npos) << vorel_test::Last().text;
        }
        // Both flags travel combined in one options number. Validation and sweep share the repair
        // action and differ only in this value.
        EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
                  Bytes({isc_action_svc_repair}) + Text(isc_spb_dbname, "/data/base.fdb") +
                      Number(isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full));
        EXPECT_EQ(fake::Live().services, 0);
    }
}

TEST_F(ServiceManagerTest, SweepAndStatisticsSendTheirActions) {
    CDataBase db(kServerPath);
    ASSERT_TRUE(db.Sweep(kUser, kPassword));
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_repair}) + Text(isc_spb_dbname, kServerDatabase) +
                  Number(isc_spb_options, isc_spb_rpr_sweep_db));
    fake::Reset();
    fake::SetServiceAnswers({Line("Database header page information:"), Line("\tPage size\t\t8192\n")});
    // The old text shows that the buffer is overwritten, not appended to. Each line ends up with
    // exactly one line end: the first gets one added, the second already has its own and gets no
    // other.
    char text[100] = "stale";
    ASSERT_TRUE(db.GetStatistics(kUser, kPassword, text, sizeof text));
    EXPECT_STREQ(text, "Database header page information:\n\tPage size\t\t8192\n");
    EXPECT_EQ(fake::CallsNamed("isc_service_start")[0].Text("request"),
              Bytes({isc_action_svc_db_stats}) + Text(isc_spb_dbname, kServerDatabase) +
                  Number(isc_spb_options, isc_spb_sts_hdr_pages));
    // Cut to the room given, terminated.
    fake::Reset();
    fake::SetServiceAnswers({Line("Database header page information:")});
    // Room for 8 characters and the terminator, so "Database" is what remains. A cut text still
    // counts as success.
    char small[9];
    ASSERT_TRUE(db.GetStatistics(kUser, kPassword, small, sizeof small));
    EXPECT_STREQ(small, "Database");
}

TEST_F(ServiceManagerTest, CallTimeoutBoundsEveryQueryAndTheAttach) {
    UseConfiguration("[ConfigPath]\nPathName=" + vorel_test::DefaultClientPath() + "\n[Connection]\nCallTimeout=7\n");
    fake::Reset();
    // A service that has nothing to say within the timeout goes on.
    fake::SetServiceAnswers({Bytes({isc_info_svc_timeout, isc_info_end}), Line("gbak: done")});
    CDataBase db("/data/base.fdb");
    ASSERT_TRUE(db.Sweep(kUser, kPassword));
    // The same 4-byte number 7 stands after one length byte in the attach block but after two in
    // the query's block below (4, 0).
    EXPECT_EQ(fake::CallsNamed("isc_service_attach")[0].Text("spb"),
              AttachBlock(Bytes({isc_spb_connect_timeout, 4, 7, 0, 0, 0})));
    const std::vector<fake::Call> queries = fake::CallsNamed("isc_service_query");
    ASSERT_EQ(queries.size(), 3u);
    for (const fake::Call& query : queries)
        EXPECT_EQ(query.Text("send"), Bytes({isc_info_svc_timeout, 4, 0, 7, 0, 0, 0}));
}

// Each failure: false, the reason, no service left attached, no file left.
TEST_F(ServiceManagerTest, FailuresLeaveNothingBehind) {
    // The script runs after Reset and before Backup, and onHost chooses between a streamed backup
    // and one written by the server. An empty reason matches any text, so cases with a client code
    // are checked by that code alone.
    struct Case {
        const char* name;
        std::function<void()> script;
        bool onHost;
        long code;  // -1: the library's reason
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"wrong password", [] { fake::Fail("isc_service_attach", isc_login); }, true, isc_login, ""},
        {"refused action", [] { fake::Fail("isc_service_start", isc_bad_db_format); }, true, isc_bad_db_format, ""},
        {"server lost midway",
         [] {
             fake::SetServiceAnswers({Stream("partial")});
             fake::Fail("isc_service_query", isc_net_read_err, isc_net_read_err, 2);
         },
         true, isc_net_read_err, ""},
        {"unreadable answer", [] { fake::SetServiceAnswers({Bytes({99, isc_info_end})}); }, true, -1,
         "could not be read"},
        {"server-side backup lost midway",
         [] {
             // The probe has to be answered first; otherwise Backup would stop at the existing
             // file and not reach the query that is to fail.
             NoSuchFileOnServer();
             fake::Fail("isc_service_query", isc_net_read_err);
         },
         false, isc_net_read_err, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        c.script();
        CDataBase db(kServerPath);
        EXPECT_FALSE(db.Backup(kUser, kPassword, hostFile.c_str(), c.onHost));
        EXPECT_EQ(vorel_test::Last().code, c.code);
        EXPECT_NE(vorel_test::Last().text.find(c.reason), std::string::npos) << vorel_test::Last().text;
        // For the streamed cases this covers a file that was opened or partly written before the
        // failure: Backup has to remove it itself.
        EXPECT_FALSE(Exists(hostFile));
        EXPECT_EQ(fake::Live().services, 0);
        EXPECT_EQ(fake::Live().databases, 0);
    }
}

TEST_F(ServiceManagerTest, BackupNeverReplacesAFile) {
    // On the host: refused before any client call, the file untouched.
    {
        std::ofstream out(hostFile, std::ios::binary);
        out << "keep me";
    }
    // In both rounds the file is on the host: the embedded engine writes it directly, or the
    // library writes what the server streams. So both are refused by looking at the host, without
    // a probe.
    for (const bool onHost : {false, true}) {
        fake::Reset();
        CDataBase db(onHost ? kServerPath : "/data/base.fdb");
        EXPECT_FALSE(db.Backup(kUser, kPassword, hostFile.c_str(), onHost));
        EXPECT_NE(vorel_test::Last().text.find("exists"), std::string::npos);
        EXPECT_TRUE(fake::CallNames().empty());
        EXPECT_EQ(Contents(hostFile), "keep me");
    }
    // On a server: its answer to an attach to that name says.
    struct Case {
        const char* name;
        std::vector<ISC_STATUS> status;  // empty: the attach succeeds (the file is a database)
        const char* reason;
    };
    // Any answer other than a missing file refuses the backup. A file that is no database counts
    // as existing, and a server that will not say is treated as a refusal too, with a reason of
    // its own.
    const std::vector<Case> cases = {
        {"a database", {}, "exists on the server"},
        {"another file", {isc_arg_gds, isc_bad_db_format}, "exists on the server"},
        {"the server does not say", {isc_arg_gds, isc_no_priv}, "cannot be told"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        // With an empty status nothing is scripted and the probe's attach succeeds. That
        // connection must be closed again, which the check of live databases below covers. The
        // guard also keeps status[1], the error code after isc_arg_gds, from being read from an
        // empty vector.
        if (!c.status.empty()) {
            fake::Answer answer;
            answer.status = c.status;
            answer.result = c.status[1];
            fake::Script("isc_attach_database", answer);
        }
        CDataBase db(kServerPath);
        EXPECT_FALSE(db.Backup(kUser, kPassword, "/backups/base.fbk"));
        EXPECT_NE(vorel_test::Last().text.find(c.reason), std::string::npos) << vorel_test::Last().text;
        EXPECT_EQ(fake::CountOf("isc_service_attach"), 0);
        EXPECT_EQ(fake::Live().databases, 0);
    }
}

#if !defined(_WIN32)
// The file size limit of the process stands for a full disk.
TEST_F(ServiceManagerTest, AFullDiskFailsTheStreamedBackupAndRemovesItsFile) {
    // The first piece ends at 3000 bytes and fits under the limit of 4096; the second would end at
    // 6000 and does not.
    fake::SetServiceAnswers({Stream(std::string(3000, 'x')), Stream(std::string(3000, 'y'))});
    CDataBase db(kServerPath);
    // The file may grow to 4 KiB in this process: the second piece fails.
    struct sigaction ignore = {}, previous = {};
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the library can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limit = {}, saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Only the soft limit is lowered. Lowering the hard one could not be undone by a process
    // without privileges, and the limit has to be put back for the tests that follow.
    limit.rlim_cur = 4096;
    limit.rlim_max = saved.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
    // The result is kept and checked only after the limit and the signal are restored, since both
    // apply to the whole process, including anything the test framework writes to a file.
    const bool made = db.Backup(kUser, kPassword, hostFile.c_str(), true);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(made);
    EXPECT_NE(vorel_test::Last().text.find("could not be written"), std::string::npos) << vorel_test::Last().text;
    EXPECT_FALSE(Exists(hostFile));
    EXPECT_EQ(fake::Live().services, 0);
}
#endif

TEST_F(ServiceManagerTest, ArgumentsAndClientsThatCannotServe) {
    CDataBase db("/data/base.fdb");
    EXPECT_FALSE(db.Backup(kUser, kPassword, nullptr));
    EXPECT_FALSE(db.Restore(kUser, kPassword, ""));
    EXPECT_FALSE(db.Restore(kUser, kPassword, (directory + "/missing.fbk").c_str(), true));
    EXPECT_NE(vorel_test::Last().text.find("cannot be read"), std::string::npos);
    EXPECT_FALSE(db.GetStatistics(kUser, kPassword, nullptr, 10));
    // With a size of 0 there is no room even for a terminator, so the buffer must stay untouched.
    char text[4] = "old";
    EXPECT_FALSE(db.GetStatistics(kUser, kPassword, text, 0));
    EXPECT_STREQ(text, "old");
    // All the refusals above come from checking the arguments, before the client is called. Keep
    // this check ahead of the operations below that do reach the client.
    EXPECT_TRUE(fake::CallNames().empty());
    CDataBase url("inet://db.example:3051//data/base.fdb");
    EXPECT_FALSE(url.Sweep(kUser, kPassword));
    EXPECT_NE(vorel_test::Last().text.find("URL form"), std::string::npos);
    CDataBase noPath(nullptr);
    EXPECT_FALSE(noPath.Sweep(kUser, kPassword));
    EXPECT_EQ(vorel_test::Last().code, -1);
    // A client without the service manager: the reason names its entry points.
    UseClient(fake::ClientPathWithout("isc_service_query"));
    fake::Reset();
    EXPECT_FALSE(db.Sweep(kUser, kPassword));
    EXPECT_NE(vorel_test::Last().text.find("isc_service_query"), std::string::npos);
    EXPECT_EQ(fake::CountOf("isc_service_attach"), 0);
    // The other operations of the library are as before with such a client.
    EXPECT_TRUE(db.Connect(kUser, kPassword));
    EXPECT_TRUE(db.Disconnect());
}

TEST_F(ServiceManagerTest, TheCInterfaceForwardsAndRefusesANullHandle) {
    VorelDataBase* db = VorelDataBaseNew("/data/base.fdb", nullptr, nullptr);
    // The one answer is used up by Validate. The calls after it find a service that ends without
    // output, which counts as success.
    fake::SetServiceAnswers({Line("gbak: one")});
    EXPECT_EQ(VorelDataBaseValidate(db, kUser, kPassword, Collect, &lines), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"gbak: one"}));
    EXPECT_EQ(VorelDataBaseSweep(db, kUser, kPassword), 1);
    // The 0 and 1 are the flags for a file on the host and for replacing the database; a null
    // progress function is accepted.
    EXPECT_EQ(VorelDataBaseRestore(db, kUser, kPassword, "/backups/base.fbk", 0, 1, nullptr, nullptr), 1);
    char text[16] = "stale";
    EXPECT_EQ(VorelDataBaseGetStatistics(db, kUser, kPassword, text, sizeof text), 1);
    VorelDataBaseDelete(db);
    // Cleared after the handle is deleted, so that the final check sees only the calls with a null
    // handle, which must reach no client function.
    fake::ClearCalls();
    EXPECT_EQ(VorelDataBaseBackup(nullptr, kUser, kPassword, "x.fbk", 0, nullptr, nullptr), 0);
    EXPECT_EQ(VorelDataBaseRestore(nullptr, kUser, kPassword, "x.fbk", 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(VorelDataBaseValidate(nullptr, kUser, kPassword, nullptr, nullptr), 0);
    EXPECT_EQ(VorelDataBaseSweep(nullptr, kUser, kPassword), 0);
    // Filled again because the statistics call above has already written to the buffer. With a
    // null handle the text is emptied, so a host that ignores the result does not read old
    // contents.
    strcpy(text, "stale");
    EXPECT_EQ(VorelDataBaseGetStatistics(nullptr, kUser, kPassword, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(vorel_test::Last().code, -1);
    EXPECT_TRUE(fake::CallNames().empty());
}

}  // namespace
