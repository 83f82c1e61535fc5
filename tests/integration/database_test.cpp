// CDataBase against a real Firebird.
#include "fixture.h"

namespace vorel_test {
namespace {

TEST_F(DatabaseTest, CreatedDatabaseAttachesAndDrops) {
    auto db = Attach();
    EXPECT_TRUE(db->Disconnect());
}

}  // namespace
}  // namespace vorel_test
