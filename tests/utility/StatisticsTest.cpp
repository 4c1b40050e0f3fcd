// Statistics record: value texts, arrays, and the JSON file read back by a parser.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "utility/StatisticsTool.h"

namespace {

using ptree = StatisticsTool::ptree;

TEST(Statistics, ValueTexts)
{
  // Doubles are expected in their shortest form, up to 16 significant digits and with no trailing
  // zeros: 0.1 stays 0.1 and one third gives sixteen 3s.
  EXPECT_EQ(StatisticsTool::format(0.1), "0.1");
  EXPECT_EQ(StatisticsTool::format(1.0 / 3.0), "0.3333333333333333");
  EXPECT_EQ(StatisticsTool::format(-1.0), "-1");
  EXPECT_EQ(StatisticsTool::format(123456789.125), "123456789.125");
  // Floats get 7 digits. Widening one third to double first would print 0.3333333432674408
  // instead.
  EXPECT_EQ(StatisticsTool::format(1.0f / 3.0f), "0.3333333");
  EXPECT_EQ(StatisticsTool::format(true), "true");
  EXPECT_EQ(StatisticsTool::format(false), "false");
  EXPECT_EQ(StatisticsTool::format(-1), "-1");
  EXPECT_EQ(StatisticsTool::format(1234567890123L), "1234567890123");
  EXPECT_EQ(StatisticsTool::format(4000000000UL), "4000000000");
  // CPUTime prints with six significant digits, as the default stream precision does, so one third
  // is 0.333333 and zero is a plain 0.
  EXPECT_EQ(StatisticsTool::format(CPUTime(1.0 / 3.0)), "0.333333");
  EXPECT_EQ(StatisticsTool::format(CPUTime()), "0");
  EXPECT_EQ(StatisticsTool::format(std::string("nan")), "nan");
}

// Each test gets its own directory, named with the process id so test processes running side by
// side do not share it. TearDown deletes it with everything inside.
class StatisticsFile : public ::testing::Test {
 protected:
  void SetUp() override
  {
    dir = std::filesystem::temp_directory_path() / ("vornhalt-stats-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(StatisticsFile, WrittenRecordParsesBack)
{
  StatisticsTool tool;
  ptree program;
  StatisticsTool::put(program, "branch", "main");
  StatisticsTool::put(program, "commit", "abc1234");
  tool.add_child("program", program);
  ptree run;
  StatisticsTool::put(run, "seed", 42);
  StatisticsTool::put(run, "arguments", "a/b.stp --seed=42");
  tool.add_child("run", run);
  ptree it1, it2;
  StatisticsTool::put(it1, "lb", 1.5);
  StatisticsTool::put(it2, "lb", 0.1);
  // Two iterations under one key are expected to form a JSON array, not two members with the same
  // name.
  tool.add_iteration("bnc", it1);
  tool.add_iteration("bnc", it2);
  ptree time;
  StatisticsTool::put(time, "model", CPUTime());
  tool.add_child("time", time);

  std::string file = (dir / "stats.json").string();
  tool.write(file);
  ptree back;
  // Reading with Boost's JSON parser shows that the written file is valid JSON.
  boost::property_tree::read_json(file, back);
  EXPECT_EQ(back.get<std::string>("program.commit"), "abc1234");
  EXPECT_EQ(back.get<std::string>("run.arguments"), "a/b.stp --seed=42");
  // The property tree keeps every value as text, so the integer seed comes back as the string 42.
  EXPECT_EQ(back.get<std::string>("run.seed"), "42");
  ASSERT_EQ(back.get_child("bnc").size(), 2u);
  auto element = back.get_child("bnc").begin();
  // Array elements read back with an empty key, which is how the property tree holds a JSON array.
  EXPECT_EQ(element->first, "");
  EXPECT_EQ(element->second.get<std::string>("lb"), "1.5");
  EXPECT_EQ(std::next(element)->second.get<std::string>("lb"), "0.1");
  EXPECT_EQ(back.get<std::string>("time.model"), "0");
  // Members keep the order they were added in.
  std::vector<std::string> order;
  // Top-level members must come back in the order they were added, not sorted by key.
  for (auto const& member : back) order.push_back(member.first);
  EXPECT_EQ(order, (std::vector<std::string>{"program", "run", "bnc", "time"}));
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(StatisticsFile, AddChildTwiceKeepsBoth)
{
  StatisticsTool tool;
  ptree a, b;
  a.put("x", "1");
  b.put("x", "2");
  tool.add_child("section", a);
  tool.add_child("section", b);
  // The tree member is inspected directly. A second add_child under the same key is appended, so
  // the tree holds two entries named section.
  EXPECT_EQ(tool.tree.count("section"), 2u);
}

TEST_F(StatisticsFile, UnwritablePathThrowsAndKeepsTheOldFile)
{
  StatisticsTool tool;
  tool.add_child("run", ptree());
  // A target whose parent directory does not exist cannot be written and must raise
  // std::runtime_error.
  EXPECT_THROW(tool.write((dir / "missing" / "stats.json").string()), std::runtime_error);

  // Replacing an existing file is all or nothing: the target is a directory, rename fails.
  std::filesystem::create_directories(dir / "target.json" / "inner");
  EXPECT_THROW(tool.write((dir / "target.json").string()), std::runtime_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target.json"));
}

// A --comment or an argument that is not valid UTF-8 must not make the file invalid JSON:
// well-formed sequences stay, every other byte becomes U+FFFD.
TEST_F(StatisticsFile, TextsBecomeValidUtf8)
{
  const std::string replacement = "\xEF\xBF\xBD";
  // Each rejected byte gets its own replacement, lead and continuation bytes alike. The two-byte
  // overlong form yields two, the three-byte surrogate three, and the four-byte sequence above the
  // Unicode range four.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xC3", replacement},                                   // cut sequence
      {"\xC0\xAF", replacement + replacement},                // overlong
      {"\xED\xA0\x80", replacement + replacement + replacement},  // surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // above U+10FFFF
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(StatisticsTool::format(text), expected) << text;
  }
  StatisticsTool tool;
  ptree instance;
  // The comment mixes two invalid bytes with a quote and a newline, so one write checks both
  // replacement and JSON escaping.
  StatisticsTool::put(instance, "comment", std::string("bad \xFF\xFE \"quoted\"\n"));
  tool.add_child("instance", instance);
  const std::string file = (dir / "utf8.json").string();
  tool.write(file);
  ptree back;
  ASSERT_NO_THROW(boost::property_tree::read_json(file, back));
  std::ifstream in(file);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.find('\xFF'), std::string::npos);
  // The quote and the newline survive the round trip unchanged, so they were escaped rather than
  // replaced.
  EXPECT_EQ(back.get<std::string>("instance.comment"), "bad " + replacement + replacement + " \"quoted\"\n");
}

TEST(Statistics, ProgramAndRunSections)
{
  ptree program = StatisticsTool::programSection();
  EXPECT_FALSE(program.get<std::string>("commit").empty());
  EXPECT_FALSE(program.get<std::string>("branch").empty());

  // argv[0] is left out and the rest are joined with single spaces. The seed member comes from the
  // third parameter, not from the --seed text.
  const char* withWords[] = {"/usr/bin/vornhalt", "x.stp", "--seed=-1"};
  // The date is in Unix seconds, bracketed by clock readings taken before and after the call.
  long before = static_cast<long>(std::time(nullptr));
  ptree run = StatisticsTool::runSection(3, withWords, 1234);
  EXPECT_EQ(run.get<std::string>("arguments"), "x.stp --seed=-1");
  EXPECT_EQ(run.get<std::string>("seed"), "1234");
  long date = std::stol(run.get<std::string>("date"));
  EXPECT_GE(date, before);
  EXPECT_LE(date, static_cast<long>(std::time(nullptr)));
  std::vector<std::string> order;
  for (auto const& member : run) order.push_back(member.first);
  EXPECT_EQ(order, (std::vector<std::string>{"date", "seed", "arguments"}));

  const char* alone[] = {"./vornhalt"};
  // With nothing beyond the program path, the path itself is recorded as the arguments.
  EXPECT_EQ(StatisticsTool::runSection(1, alone, 0).get<std::string>("arguments"), "./vornhalt");
}

TEST(Statistics, SingletonIsShared)
{
  auto a = StatisticsTool::getInstance();
  auto b = StatisticsTool::getInstance();
  EXPECT_EQ(a.get(), b.get());
}

}  // namespace
