// The one writer of result files: what happens to each kind of target, and that a failure
// changes nothing and names the cause.
#include "utility/ResultFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "utility/TempFiles.h"

namespace fs = std::filesystem;

namespace {

// Fixture that gives each test its own empty folder under the system temporary directory. The
// folder name joins the process id and the test name, so parallel runs and other tests never share
// a folder.
class ResultFileTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir_ = fs::temp_directory_path() / ("vornhalt-result-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clearing first keeps leftovers from an earlier interrupted run with the same id and name
    // from upsetting the entry counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override
  {
    // Owner rights are restored before removal so that remove_all can enter and clear the folder
    // even if a test narrowed its permissions.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // Reads the whole file as text; if the file can't be opened, the failed stream yields an empty
  // string.
  static std::string slurp(const fs::path& p)
  {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Names in the folder, for "no temporary file is left".
  std::size_t entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }

  fs::path dir_;
};

TEST_F(ResultFileTest, TargetKeepsOldContentUntilCommitAndNoTemporaryRemains)
{
  const fs::path target = dir_ / "out.txt";
  std::ofstream(target) << "old\n";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    // The target already exists as a regular file, so the writer works through a separate
    // temporary file rather than in place.
    ResultFile file(target.string());
    EXPECT_FALSE(file.inPlace());
    file.stream() << "new\n";
    file.stream().flush();
    EXPECT_EQ(slurp(target), "old\n");
    // Two names are present: the untouched target and the temporary file that already holds "new".
    EXPECT_EQ(entries(), 2u);
    file.commit();
  }
  EXPECT_EQ(slurp(target), "new\n");
  // After commit the temporary has taken the target's name, so only one entry remains.
  EXPECT_EQ(entries(), 1u);
  // The replaced file's permissions stay.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ResultFileTest, AbandonedWriteLeavesTargetAndRemovesTemporary)
{
  const fs::path target = dir_ / "out.txt";
  std::ofstream(target) << "old\n";
  {
    // Leaving this scope without commit abandons the write.
    ResultFile file(target.string());
    file.stream() << std::string(200000, 'x');  // more than the buffer: the temporary file has it
  }
  EXPECT_EQ(slurp(target), "old\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(ResultFileTest, TemporaryFileIsRegisteredForRemovalOnEveryWayOut)
{
  const fs::path target = dir_ / "out.txt";
  ResultFile file(target.string());
  file.stream() << "half";
  file.stream().flush();
  // Only the temporary file exists, because the target is never created before commit.
  EXPECT_EQ(entries(), 1u);
  TempFiles::removeAll();  // what a second SIGINT and the crash handler do
  EXPECT_EQ(entries(), 0u);
  // With the temporary gone, commit must throw rather than produce an empty or partial target.
  EXPECT_THROW(file.commit(), ResultFile::Error);
  EXPECT_FALSE(fs::exists(target));
}

// The table of targets: how each is set up, whether it must be refused, what it holds after.
struct Case {
  const char* name;
  std::function<std::string(const fs::path&)> setUp;  // returns the path to write
  bool refused;
  int error;  // errno of a refusal
};

TEST_F(ResultFileTest, TableOfTargets)
{
  // A name of 255 bytes, the longest single name most Linux file systems accept; the case checks
  // that such a target is still written.
  const std::string longName(255, 'n');
  const Case cases[] = {
      {"new file", [](const fs::path& d) { return (d / "new.txt").string(); }, false, 0},
      {"255-byte name", [&](const fs::path& d) { return (d / longName).string(); }, false, 0},
      {"symbolic link",
       [](const fs::path& d) {
         std::ofstream(d / "real.txt") << "old";
         // The link target is relative to the link's folder; the check after the loop expects
         // real.txt rewritten and link.txt still a link.
         fs::create_symlink("real.txt", d / "link.txt");
         return (d / "link.txt").string();
       },
       false, 0},
      {"dangling link",
       [](const fs::path& d) {
         // Writing must succeed even though later.txt doesn't exist yet; reading through the link
         // afterwards must give "new".
         fs::create_symlink("later.txt", d / "dangling.txt");
         return (d / "dangling.txt").string();
       },
       false, 0},
      {"missing folder", [](const fs::path& d) { return (d / "missing" / "out.txt").string(); }, true, ENOENT},
      {"folder", [](const fs::path& d) { return d.string(); }, true, EISDIR},
      {"read-only file",
       [](const fs::path& d) {
         std::ofstream(d / "ro.txt") << "old";
         // Owner write permission is removed, so the writer must refuse with EACCES instead of
         // replacing the file by rename.
         fs::permissions(d / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
         return (d / "ro.txt").string();
       },
       true, EACCES},
      {"link to a read-only file",
       [](const fs::path& d) {
         std::ofstream(d / "ro2.txt") << "old";
         fs::permissions(d / "ro2.txt", fs::perms::owner_read);
         fs::create_symlink("ro2.txt", d / "rolink.txt");
         return (d / "rolink.txt").string();
       },
       true, EACCES},
      {"link loop",
       [](const fs::path& d) {
         fs::create_symlink("loop2", d / "loop1");
         fs::create_symlink("loop1", d / "loop2");
         return (d / "loop1").string();
       },
       true, ELOOP},
      {"named pipe without reader",
       [](const fs::path& d) {
         // No process has the pipe open for reading, and the expected refusal is ENXIO.
         mkfifo((d / "fifo").c_str(), 0600);
         return (d / "fifo").string();
       },
       true, ENXIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from an empty folder so that names made by earlier cases can't clash.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = c.setUp(dir_);
    // A refused target must leave the folder exactly as it was, with no stray temporary file.
    const std::size_t before = entries();
    if (c.refused) {
      try {
        ResultFile file(path);
        ADD_FAILURE() << "not refused";
      } catch (const ResultFile::Error& e) {
        EXPECT_EQ(e.code().value(), c.error) << e.what();
        // what() is "path: cause", e.g. the folder path followed by ": " and the EISDIR text,
        // while errorText gives just the cause.
        EXPECT_EQ(std::string(e.what()), path + ": " + std::strerror(c.error));
        EXPECT_EQ(ResultFile::errorText(e), std::strerror(c.error));
      }
      EXPECT_EQ(entries(), before);
      continue;
    }
    ResultFile::write(path, [](std::ostream& out) { out << "new"; });
    EXPECT_EQ(slurp(path), "new");
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // rfind with position 0 returns 0 only when the name starts with ".vh-", the prefix checked
      // here for temporary files.
      EXPECT_NE(entry.path().filename().string().rfind(".vh-", 0), 0u) << "temporary file left";
    }
    // Only the symbolic-link case creates link.txt, so this check runs for that case alone.
    if (fs::exists(dir_ / "link.txt")) {
      EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
      EXPECT_EQ(slurp(dir_ / "real.txt"), "new");
    }
  }
}

TEST_F(ResultFileTest, DevicesArePassedThroughNeverReplaced)
{
  {
    // A character device is written in place; it is never replaced by a temporary file.
    ResultFile file("/dev/null");
    EXPECT_TRUE(file.inPlace());
    file.stream() << "nothing";
    file.commit();
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  // A full device: the error comes at commit and names the cause.
  try {
    // /dev/full opens fine, but writes fail with ENOSPC, so the failure shows up when the buffered
    // output is written out.
    ResultFile::write("/dev/full", [](std::ostream& out) { out << "x"; });
    ADD_FAILURE() << "no error";
  } catch (const ResultFile::Error& e) {
    EXPECT_EQ(e.code().value(), ENOSPC);
    EXPECT_EQ(std::string(e.what()), std::string("/dev/full: ") + std::strerror(ENOSPC));
  }
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ResultFileTest, NamedPipeAndDescriptorNamesAreWrittenInPlace)
{
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // A non-blocking reader opened first means the write end has a reader and can open without
  // waiting, and the later read returns whatever is buffered.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ResultFile::write(fifo.string(), [](std::ostream& out) { out << "through the pipe"; });
  char buffer[64];
  const ssize_t n = read(reader, buffer, sizeof buffer);
  close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);

  // /dev/fd/N: a duplicate of descriptor N, whatever that is (here a regular file).
  const fs::path plain = dir_ / "plain.txt";
  const int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "head ", 5), 5);
  // The inode is recorded so that the end of the test can prove the file was written to, not
  // swapped for a new one.
  const ino_t inode = fs::exists(plain) ? [&] {
    struct stat info {};
    stat(plain.c_str(), &info);
    return info.st_ino;
  }()
                                        : 0;
  // Both names refer to the open descriptor fd; the expected "head tail tail " shows each write
  // lands after the previous one rather than at offset zero.
  for (const std::string name : {"/dev/fd/", "/proc/self/fd/"}) {
    ResultFile file(name + std::to_string(fd));
    EXPECT_TRUE(file.inPlace());
    file.stream() << "tail ";
    file.commit();
  }
  close(fd);
  EXPECT_EQ(slurp(plain), "head tail tail ");
  struct stat info {};
  stat(plain.c_str(), &info);
  EXPECT_EQ(info.st_ino, inode);  // the same file, not a replacement
}

TEST_F(ResultFileTest, SameFileFollowsLinksAndIgnoresDevices)
{
  std::ofstream(dir_ / "a.stp") << "x";
  fs::create_symlink("a.stp", dir_ / "b.stp");
  // The link b.stp and the path ./a.stp resolve to the same regular file.
  EXPECT_TRUE(ResultFile::sameFile((dir_ / "b.stp").string(), (dir_ / "./a.stp").string()));
  EXPECT_FALSE(ResultFile::sameFile((dir_ / "a.stp").string(), (dir_ / "c.stp").string()));
  // Devices never compare as the same file, not even with themselves.
  EXPECT_FALSE(ResultFile::sameFile("/dev/null", "/dev/null"));
}

TEST_F(ResultFileTest, ConcurrentWritersOfOneTargetLeaveOneCompleteContent)
{
  const fs::path target = dir_ / "out.txt";
  std::vector<std::thread> threads;
  // Four threads each write 20 times: 10000 copies of their own letter per write.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&target, t] {
      for (int i = 0; i < 20; ++i) {
        ResultFile::write(target.string(),
                          [t](std::ostream& out) { out << std::string(10000, static_cast<char>('a' + t)); });
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string content = slurp(target);
  ASSERT_EQ(content.size(), 10000u);
  // Every character must match the first one, so no two writes were interleaved.
  EXPECT_EQ(content, std::string(10000, content.front()));
  // No temporary file from any thread is left behind.
  EXPECT_EQ(entries(), 1u);
}

}  // namespace
