// The result files of a whole run (solution, statistics, drawing, auxiliary), each kind of
// target for each kind of file: written, followed, passed through or refused with one line
// naming the file and the cause; exit 3 when a requested file could not be written, 2 when a
// result file is the instance file; a run killed while writing keeps every old file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "TestInstances.h"

namespace {

namespace fs = std::filesystem;
using namespace testinstances;

struct RunResult {
  int status;  // exit status; -(signal) when killed
  std::string output;
};

constexpr std::array<const char*, 4> kKinds = {"solution", "statistics", "drawing", "auxiliary"};

// Runs the program on `instance` with the four result files at `paths` (kKinds order).
RunResult run(const TempDir& dir, const std::string& instance, const std::array<std::string, 4>& paths,
              const std::string& environment = "")
{
  const std::string config = dir.write("run.cfg", "outputsvg = " + paths[2] + "\nwriteaux = " + paths[3] + "\n");
  const std::string command = environment + " STPSOLVER_CONFIGURATION=" + config + " " + VORNHALT_BINARY_DIR +
                              "/vornhalt '" + instance + "' -t 1 -o '" + paths[0] + "' --statisticfile '" +
                              paths[1] + "' > " + dir.file("console") + " 2>&1";
  const int raw = std::system(("exec 2>/dev/null; " + command).c_str());
  int status = -1;
  if (WIFEXITED(raw)) status = WEXITSTATUS(raw);
  if (status > 128) status = -(status - 128);  // the shell reports a killed child as 128 + signal
  return {status, slurp(dir.file("console"))};
}

// A complete file of each kind, as this run writes it for b01.
bool complete(std::size_t kind, const std::string& text)
{
  switch (kind) {
    case 0:
      return text.rfind("SECTION Comment\nName \"b01\"\n", 0) == 0 && text.find("SECTION FinalSolution\n") != std::string::npos &&
             text.size() > 5 && text.substr(text.size() - 5) == "END\n\n";
    case 1:
      return text.rfind("{\n", 0) == 0 && text.find("\"time\"") != std::string::npos &&
             text.size() > 2 && text.substr(text.size() - 2) == "}\n";
    case 2:
      return text.find("<svg") != std::string::npos && text.find("</svg>") != std::string::npos;
    default:
      // 50 nodes, 63 edges: one line per node and two per edge.
      return std::count(text.begin(), text.end(), '\n') == 50 + 2 * 63;
  }
}

std::string failureLine(std::size_t kind, const std::string& path, int error)
{
  return std::string("Could not write the ") + kKinds[kind] + " file " + path + ": " + std::strerror(error);
}

class RunOutputs : public ::testing::Test {
 protected:
  void SetUp() override
  {
    instance_ = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
    if (!fs::exists(instance_) || !fs::exists(std::string(VORNHALT_BINARY_DIR) + "/vornhalt")) {
      GTEST_SKIP() << "program or instances missing";
    }
  }
  std::array<std::string, 4> inFolder(const std::string& folder, const std::string& suffix = "") const
  {
    return {folder + "/out.sol" + suffix, folder + "/out.json" + suffix, folder + "/out.svg" + suffix,
            folder + "/out.aux" + suffix};
  }
  std::size_t temporaries(const std::string& folder) const
  {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().rfind(".vh-", 0) == 0;
    return n;
  }
  TempDir dir_{"run-outputs"};
  std::string instance_;
};

TEST_F(RunOutputs, RegularFilesLinksAndLongNamesAreWrittenWhole)
{
  const std::string folder = dir_.file("out");
  fs::create_directories(folder);
  const auto paths = inFolder(folder);
  for (const auto& p : paths) dir_.write("out/" + fs::path(p).filename().string(), "old\n");
  RunResult r = run(dir_, instance_, paths);
  EXPECT_EQ(r.status, 0) << r.output;
  for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(complete(k, slurp(paths[k]))) << kKinds[k];

  // Symbolic links are followed and stay links; names of 255 bytes work.
  std::array<std::string, 4> links;
  std::array<std::string, 4> longNames;
  for (std::size_t k = 0; k < 4; ++k) {
    links[k] = folder + "/link" + std::to_string(k);
    fs::create_symlink("target" + std::to_string(k), links[k]);
    longNames[k] = folder + "/" + std::string(254, 'a' + static_cast<char>(k)) + "x";
  }
  r = run(dir_, instance_, links);
  EXPECT_EQ(r.status, 0) << r.output;
  r = run(dir_, instance_, longNames);
  EXPECT_EQ(r.status, 0) << r.output;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(fs::is_symlink(links[k])) << kKinds[k];
    EXPECT_TRUE(complete(k, slurp(folder + "/target" + std::to_string(k)))) << kKinds[k];
    EXPECT_TRUE(complete(k, slurp(longNames[k]))) << kKinds[k];
  }
  EXPECT_EQ(temporaries(folder), 0u);
}

TEST_F(RunOutputs, DevicesAndPipesAreWrittenInPlace)
{
  RunResult r = run(dir_, instance_, {"/dev/null", "/dev/null", "/dev/null", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.output;
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // A full device: every file fails with the system's text, exit 3.
  r = run(dir_, instance_, {"/dev/full", "/dev/full", "/dev/full", "/dev/full"});
  EXPECT_EQ(r.status, 3) << r.output;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NE(r.output.find(failureLine(k, "/dev/full", ENOSPC)), std::string::npos) << kKinds[k] << r.output;
  }

  // Named pipes, each with a reader.
  const std::string folder = dir_.file("pipes");
  fs::create_directories(folder);
  const auto paths = inFolder(folder);
  std::array<std::string, 4> received;
  std::atomic<bool> finished{false};
  std::vector<std::thread> readers;
  for (std::size_t k = 0; k < 4; ++k) {
    ASSERT_EQ(mkfifo(paths[k].c_str(), 0600), 0);
    const int fd = open(paths[k].c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    readers.emplace_back([fd, k, &received, &finished] {
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          received[k].append(buffer, static_cast<std::size_t>(n));
        } else if (!received[k].empty() || finished) {
          break;  // the writer closed, or never came
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      close(fd);
    });
  }
  r = run(dir_, instance_, paths);
  finished = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(r.status, 0) << r.output;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(complete(k, received[k])) << kKinds[k] << ": " << received[k].substr(0, 200);
    EXPECT_TRUE(fs::is_fifo(paths[k]));
  }
}

TEST_F(RunOutputs, UnwritableTargetsAreRefusedOneLineEachAndExitThree)
{
  // A missing folder: nothing can be created.
  const auto missing = inFolder(dir_.file("missing"));
  RunResult r = run(dir_, instance_, missing);
  EXPECT_EQ(r.status, 3) << r.output;
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_NE(r.output.find(failureLine(k, missing[k], ENOENT)), std::string::npos) << kKinds[k] << r.output;
  }

  // Read-only files keep their content; a writable one among them is still written.
  const std::string folder = dir_.file("ro");
  fs::create_directories(folder);
  auto paths = inFolder(folder);
  for (std::size_t k = 0; k < 4; ++k) {
    dir_.write("ro/" + fs::path(paths[k]).filename().string(), "keep\n");
    fs::permissions(paths[k], fs::perms::owner_read | fs::perms::group_read);
  }
  paths[3] = folder + "/writable.aux";
  r = run(dir_, instance_, paths);
  EXPECT_EQ(r.status, 3) << r.output;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NE(r.output.find(failureLine(k, paths[k], EACCES)), std::string::npos) << kKinds[k] << r.output;
    EXPECT_EQ(slurp(paths[k]), "keep\n") << kKinds[k];
  }
  EXPECT_TRUE(complete(3, slurp(paths[3])));
  EXPECT_EQ(temporaries(folder), 0u);
}

TEST_F(RunOutputs, AResultFileThatIsTheInstanceIsRefusedBeforeTheRun)
{
  const std::string copy = dir_.file("b01.stp");
  fs::copy_file(instance_, copy);
  const std::string original = slurp(copy);
  fs::create_symlink("b01.stp", dir_.file("alias.stp"));
  for (std::size_t k = 0; k < 4; ++k) {
    auto paths = inFolder(dir_.file(""));
    paths[k] = k % 2 == 0 ? copy : dir_.file("alias.stp");
    const RunResult r = run(dir_, copy, paths);
    EXPECT_EQ(r.status, 2) << kKinds[k] << r.output;
    EXPECT_NE(r.output.find(std::string("The ") + kKinds[k] + " file " + paths[k] + " is the instance file"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("FEASIBLE"), std::string::npos);
    EXPECT_EQ(slurp(copy), original);
  }
}

TEST_F(RunOutputs, ARunKilledWhileWritingLeavesEachFileOldOrWhole)
{
  const std::string folder = dir_.file("killed");
  fs::create_directories(folder);
  const auto paths = inFolder(folder);
  // Kill points inside the first, second, third and last file written.
  for (const char* bytes : {"100", "1500", "3000", "20000"}) {
    SCOPED_TRACE(bytes);
    for (const auto& p : paths) dir_.write("killed/" + fs::path(p).filename().string(), "old\n");
    const RunResult r = run(dir_, instance_, paths, std::string("VORNHALT_TEST_KILL_WRITE=") + bytes);
    // The drawing is written by a child process: a kill point inside it ends the child only,
    // and the run goes on without the drawing (status 3).
    EXPECT_TRUE(r.status == -SIGKILL || r.status == 3) << r.status << r.output;
    int whole = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::string text = slurp(paths[k]);
      EXPECT_TRUE(text == "old\n" || complete(k, text)) << kKinds[k] << ": " << text.substr(0, 100);
      whole += text != "old\n";
    }
    if (r.status == -SIGKILL) {
      EXPECT_LT(whole, 4);
    }
    // SIGKILL cannot be caught: the temporary file being written stays (one at most).
    EXPECT_LE(temporaries(folder), 1u);
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind(".vh-", 0) == 0) fs::remove(entry.path());
    }
  }
}

}  // namespace
