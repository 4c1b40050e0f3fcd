// The temporary-file-and-rename writer: the target changes only at commit, failures throw.
#include "io/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each test gets its own directory, named by the process id and the test's name, so that tests and
// concurrent runs never share files.
class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = fs::temp_directory_path() / ("vornhalt-atomic-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears anything left under the same name by an earlier run that stopped
    // before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override
  {
    // Owner permissions are added back to the directory before removal, so that a change a test
    // made to them cannot keep remove_all from deleting the contents.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  static std::string slurp(const fs::path& p)
  {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts every entry in the test directory; a count of 1 after a write means the target alone is
  // there and no temporary file remains.
  std::size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }

  fs::path dir_;
};

TEST_F(AtomicFileTest, TargetKeepsOldContentUntilCommitAndNoTemporaryRemains)
{
  const fs::path target = dir_ / "out.txt";
  std::ofstream(target) << "old\n";
  {
    AtomicFile file(target.string());
    file.stream() << "new\n";
    // The flush pushes the new bytes out of the stream buffer, so the unchanged target shows the
    // writes go elsewhere until commit, not that they are still buffered.
    file.stream().flush();
    EXPECT_EQ(slurp(target), "old\n");
    file.commit();
  }
  EXPECT_EQ(slurp(target), "new\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, AbandonedWriteLeavesTargetAndRemovesTemporary)
{
  const fs::path target = dir_ / "out.txt";
  std::ofstream(target) << "old\n";
  {
    AtomicFile file(target.string());
    // There is no commit: the destructor runs at the end of this scope.
    file.stream() << "half";
  }
  EXPECT_EQ(slurp(target), "old\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, UnwritablePathsThrow)
{
  // A missing parent directory, a path that is a directory, and a read-only file each make the
  // constructor throw, and the read-only file keeps its content.
  EXPECT_THROW(AtomicFile((dir_ / "missing" / "out.txt").string()), std::ios_base::failure);
  EXPECT_THROW(AtomicFile(dir_.string()), std::ios_base::failure);
  const fs::path readOnly = dir_ / "readonly.txt";
  std::ofstream(readOnly) << "keep\n";
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(AtomicFile(readOnly.string()), std::ios_base::failure);
  EXPECT_EQ(slurp(readOnly), "keep\n");
}

TEST_F(AtomicFileTest, NewFileGetsOrdinaryPermissions)
{
  const fs::path target = dir_ / "fresh.txt";
  AtomicFile file(target.string());
  file.stream() << "x";
  file.commit();
  const auto perms = fs::status(target).permissions();
  EXPECT_NE(perms & fs::perms::owner_read, fs::perms::none);
  EXPECT_NE(perms & fs::perms::owner_write, fs::perms::none);
  // The mask can only be read by setting it, so the second call puts the old mask back.
  const mode_t mask = umask(0);
  umask(mask);
  // Others-read is expected only when the mask clears neither group-read nor others-read.
  if ((mask & 0044) == 0) {
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
  }
}

}  // namespace
