// Checks of the fake client itself, where the other tests rely on it.
#include <dlfcn.h>

#include "fake_fixture.h"

namespace {

using FakeTest = fake::ClientTest;

TEST_F(FakeTest, LibraryAndTestShareOneLoadedFake) {
    CDataBase db("shared.fdb");
    ASSERT_TRUE(db.Connect("user", "password"));

    // The library loaded the fake by the configured path; opening that path
    // again finds the copy this test links, not a second one.
    void* handle = dlopen(vorel_test::DefaultClientPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(dlsym(handle, "isc_attach_database"), reinterpret_cast<void*>(&isc_attach_database));
    dlclose(handle);
    EXPECT_EQ(fake::CountOf("isc_attach_database"), 1);
    EXPECT_EQ(fake::Live().databases, 1);
}

}  // namespace
