// How the instance file reaches the reader: pipes and other streams that cannot seek, a UTF-8
// byte-order mark, lines without end before the signature, and "Edges" counts the file does
// not hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "model/STPInstance.h"

namespace {

namespace fs = std::filesystem;

const std::string kFile =
    "33D32945 STP File, STP Format Version 1.0\n"
    "# a comment\nSECTION Comment\nName \"t\"\nEND\n\n"
    "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 5\nE 2 3 7\nEND\n\n"
    "SECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\n\nEOF\n";

class ReaderInput : public ::testing::Test {
 protected:
  void SetUp() override
  {
    char dir[] = "/tmp/vornhalt-input-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& content, const std::string& name = "inst.stp")
  {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The message and line of the reader's refusal, or "" when it reads the file.
  static std::string refusal(const std::string& path)
  {
    try {
      FileLoader::readFile(path);
    } catch (const FileFormatException& e) {
      return e.msg + " @" + std::to_string(e.line);
    }
    return "";
  }
  std::string dir_;
};

TEST_F(ReaderInput, NamedPipeIsReadLikeAFile)
{
  const std::string fifo = dir_ + "/pipe.stp";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] { std::ofstream(fifo, std::ios::binary) << kFile; });
  std::unique_ptr<STPInstance> read;
  std::string error;
  try {
    read = std::make_unique<STPInstance>(FileLoader::readFile(fifo));
  } catch (const std::exception& e) {
    error = e.what();
  }
  writer.join();
  ASSERT_EQ(error, "");
  const STPInstance& inst = *read;
  EXPECT_EQ(inst.graph.numberOfNodes(), 3);
  EXPECT_EQ(inst.graph.numberOfEdges(), 2);
  EXPECT_EQ(inst.terminals.size(), 2);
  EXPECT_EQ(inst.stem, "pipe");
}

TEST_F(ReaderInput, ByteOrderMarkIsSkipped)
{
  const STPInstance inst = FileLoader::readFile(write("\xEF\xBB\xBF" + kFile));
  EXPECT_EQ(inst.graph.numberOfEdges(), 2);
  // Only at the very start: elsewhere it is a byte like any other.
  EXPECT_EQ(refusal(write("\n\xEF\xBB\xBF" + kFile)), "Unknown File Signature @2");
}

TEST_F(ReaderInput, LinesBeforeTheSignatureObeyTheLineLimit)
{
  struct Case {
    std::string content;
    std::string refusal;
  };
  const Case cases[] = {
      {std::string(1023, 'x') + "\n", "Unknown File Signature @1"},
      {std::string(1024, 'x'), "Line too long @1"},
      {"# fine\n#" + std::string(5000, '#') + "\n" + kFile, "Line too long @2"},
      {std::string(1u << 20, '\0'), "Line too long @1"},
      {"", "Unknown File Signature @1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(write(c.content)), c.refusal) << c.content.substr(0, 40);
  }
  // An endless input without line breaks ends at the limit.
  EXPECT_EQ(refusal("/dev/zero"), "Line too long @1");
}

TEST_F(ReaderInput, EdgeCountBeyondTheFileIsOnlyAHint)
{
  std::string huge = kFile;
  huge.replace(huge.find("Edges 2"), 7, "Edges 2000000000");
  const STPInstance inst = FileLoader::readFile(write(huge));
  EXPECT_EQ(inst.graph.numberOfEdges(), 2);
  // More edges than announced are read too.
  std::string more = kFile;
  more.replace(more.find("Edges 2"), 7, "Edges 1");
  EXPECT_EQ(FileLoader::readFile(write(more)).graph.numberOfEdges(), 2);
}

}  // namespace
