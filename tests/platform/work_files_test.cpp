/*
 * Checks that WorkFiles, given a folder's descriptor, removes from a signal the names it holds and
 * leaves the rest. The fixture makes the folder and descriptor, and the test adds, forgets and
 * removes names while holding the guard.
 */
#include "platform/work_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class WorkFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and test name keep runs at the same time out of each other's folder.
        dir_ = fs::temp_directory_path() /
               ("korv-work-files-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    void TearDown() override {
        ::close(fd_);
        fs::remove_all(dir_);
    }
    void touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }

    fs::path dir_;
    int fd_ = -1;
};

// A fatal signal's handler removes what is held, and only that, without the guard that the
// faulting thread may be holding.
TEST_F(WorkFilesTest, TheSignalsRemovalTakesTheHeldFilesOnlyAndNeedsNoGuard) {
    // Local to the test body, so it is destroyed before TearDown closes fd_.
    runtime::WorkFiles files(fd_);
    for (const char* name : {"sort.cd", "temp.cd", "data1a.cd", "gone.cd"}) {
        touch(name);
    }
    {
        const auto guard = files.guard();
        ASSERT_TRUE(files.add("sort.cd"));
        ASSERT_TRUE(files.add("temp.cd"));
        ASSERT_TRUE(files.add("gone.cd"));
        // Forgetting drops the name but not the file, so gone.cd must outlive the removal.
        files.forget("gone.cd");
        files.removeAllFromSignal();
    }
    EXPECT_FALSE(fs::exists(dir_ / "sort.cd"));
    EXPECT_FALSE(fs::exists(dir_ / "temp.cd"));
    EXPECT_TRUE(fs::exists(dir_ / "gone.cd"));
    EXPECT_TRUE(fs::exists(dir_ / "data1a.cd"));
    EXPECT_FALSE(files.holds("sort.cd"));
}

}  // namespace
