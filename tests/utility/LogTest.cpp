// Log line format, colour codes and level filter.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace logtest {

// Holds the source line of the LOG statement that emit ran last; the tests build the expected
// prefix from it.
int lastLine = 0;

// Writes one line at the given level and remembers the source line of the statement.
void emit(LOG_LEVEL level)
{
  // LOG is given its level by name, so a level chosen at run time needs one statement per case.
  // __LINE__ is taken on the same line as the LOG statement, so it matches the line number the
  // prefix prints.
  switch (level) {
    case LOG_LEVEL::Critical: lastLine = __LINE__; LOG(Critical) << "value " << 42 << std::endl; break;
    case LOG_LEVEL::Important: lastLine = __LINE__; LOG(Important) << "value " << 42 << std::endl; break;
    case LOG_LEVEL::Warn: lastLine = __LINE__; LOG(Warn) << "value " << 42 << std::endl; break;
    case LOG_LEVEL::Info: lastLine = __LINE__; LOG(Info) << "value " << 42 << std::endl; break;
    case LOG_LEVEL::Debug: lastLine = __LINE__; LOG(Debug) << "value " << 42 << std::endl; break;
  }
}

}  // namespace logtest

namespace {

// Sends std::cout into a string stream for the length of each test. Afterwards it puts back the
// global params and the log level, both of which the tests change.
class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override
  {
    saved = params;
    // rdbuf returns the previous buffer, and TearDown must put it back before out is destroyed.
    old = std::cout.rdbuf(out.rdbuf());
  }
  void TearDown() override
  {
    std::cout.rdbuf(old);
    params = saved;
    // The level is not saved in SetUp, so every test finishes with Critical.
    GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  }
  // Returns what has been captured so far and empties the buffer, so the next check sees only new
  // output.
  std::string take()
  {
    std::string text = out.str();
    out.str("");
    return text;
  }
  std::ostringstream out;
  std::streambuf* old = nullptr;
  ProgramOptions::Parameters saved;
};

TEST_F(LogCapture, PlainLineWithoutColours)
{
  params.colorfulOutput = false;
  logtest::emit(LOG_LEVEL::Critical);
  // Plain form: a leading space, the function signature, "line N", a colon, then the message;
  // std::endl ends the line.
  EXPECT_EQ(take(), " void logtest::emit(LOG_LEVEL) line " + std::to_string(logtest::lastLine) + ": value 42\n");
}

TEST_F(LogCapture, ColouredLine)
{
  params.colorfulOutput = true;
  logtest::emit(LOG_LEVEL::Critical);
  // The prefix is coloured with code 36 and the message with 0;32, and the reset code comes after
  // the newline.
  EXPECT_EQ(take(), "\033[36m void logtest::emit(LOG_LEVEL) line " + std::to_string(logtest::lastLine) +
                        ": \033[0;32mvalue 42\n\033[0m");
}

TEST_F(LogCapture, LevelFilter)
{
  params.colorfulOutput = false;
  const LOG_LEVEL levels[] = {LOG_LEVEL::Critical, LOG_LEVEL::Important, LOG_LEVEL::Warn, LOG_LEVEL::Info,
                              LOG_LEVEL::Debug};
  for (LOG_LEVEL global : levels) {
    GLOBAL_LOG_LEVEL = global;
    for (LOG_LEVEL line : levels) {
      logtest::emit(line);
      bool printed = !take().empty();
      // A line is printed exactly when its level number is at most the global one, e.g. Info (3)
      // prints under Debug (4) but not under Warn (2).
      EXPECT_EQ(printed, static_cast<int>(line) <= static_cast<int>(global))
          << "global " << global << ", line " << line;
    }
  }
}

TEST_F(LogCapture, FilteredMessageIsStillEvaluated)
{
  int calls = 0;
  auto count = [&calls] { return ++calls; };
  // Debug is filtered out under the Critical level left by TearDown, yet the streamed expression
  // still runs once.
  LOG(Debug) << count() << std::endl;
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(LogCapture, MessageWithoutEndOfLineIsLost)
{
  params.colorfulOutput = false;
  // Without std::endl nothing has reached std::cout by the time take() reads it.
  LOG(Critical) << "unfinished";
  EXPECT_TRUE(take().empty());
}

TEST_F(LogCapture, ColourOperatorAndManipulators)
{
  params.colorfulOutput = true;
  // Colour 37 is written with the bold prefix "1;" while 31 is plain. The manipulators yellow,
  // normal, red and white give 33, 0, 0;31 and 1;37.
  std::cout << ColorStream::Color(37) << ColorStream::Color(31) << yellow << normal << red << white;
  EXPECT_EQ(take(), "\033[1;37m\033[31m\033[33m\033[0m\033[0;31m\033[1;37m");
  {
    // The colour code comes first and the reset code follows the text once the block has ended.
    ColorStream stream(std::cout, ColorStream::Color(37));
    stream << "x" << std::flush;
  }
  EXPECT_EQ(take(), "\033[1;37mx\033[0m");
  params.colorfulOutput = false;
  // With colours off, both the Color operator and every manipulator write nothing.
  std::cout << ColorStream::Color(37) << yellow << normal << blue << green << cyan << magenta;
  EXPECT_EQ(take(), "");
}

TEST_F(LogCapture, ConsecutiveLinesEachStartWithTheirColour)
{
  params.colorfulOutput = true;
  logtest::emit(LOG_LEVEL::Critical);
  logtest::emit(LOG_LEVEL::Critical);
  std::string text = take();
  // Two identical emits must give two identical halves, each starting with the prefix colour, so
  // no colour state carries over from one line to the next.
  std::string line = text.substr(0, text.size() / 2);
  EXPECT_EQ(text, line + line);
  EXPECT_EQ(line.rfind("\033[36m", 0), 0u);
}

TEST_F(LogCapture, LinesOfThreadsDoNotMix)
{
  params.colorfulOutput = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Four threads write 200 lines each at the same time. Each captured line must hold "thread"
      // exactly once and the total must be 800, so no line was split or merged with another.
      for (int i = 0; i < 200; ++i) LOG(Critical) << "thread " << t << " message " << i << std::endl;
    });
  for (auto& th : threads) th.join();
  std::istringstream lines(take());
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_NE(line.find(": thread "), std::string::npos) << line;
    EXPECT_EQ(line.find("thread", line.find("thread") + 1), std::string::npos) << line;
  }
  EXPECT_EQ(count, 800);
}

}  // namespace
