// Runs the built program on instance files as a user would: every public instance loads and
// the counts the run prints match the file; unreadable files end with status 1 and the
// message; the statistics file and the summary have their shape.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test's files go to a folder of its own.
class TempDir : public vtest::ScratchDir {
 public:
  TempDir() : vtest::ScratchDir("vornhalt-run") {}
};

// Runs `program args...` with standard output and error going to files (no pipe limits).
RunResult execute(const std::string& program, const std::vector<std::string>& args,
                  const std::string& scratch, const std::string& config = "") {
  const std::string outFile = scratch + "/stdout";
  const std::string errFile = scratch + "/stderr";
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(126);
    if (config.empty()) {
      unsetenv("STPSOLVER_CONFIGURATION");
    } else {
      setenv("STPSOLVER_CONFIGURATION", config.c_str(), 1);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
}

RunResult vornhalt(const std::vector<std::string>& args, const std::string& scratch,
                   const std::string& config = "") {
  return execute(std::string(VORNHALT_BINARY_DIR) + "/vornhalt", args, scratch, config);
}

// The number printed on the report line that starts with `label` (-1 when absent).
long printed(const std::string& out, const std::string& label) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(label, 0) == 0) return std::atol(line.c_str() + label.size());
  }
  return -1;
}

struct Counts {
  long nodes = -1;
  long edges = -1;
  long terminalsHeader = -1;
  long terminalLines = 0;  // distinct nodes of T/TP lines
  bool rootLineOutsideTerminals = false;
};

// The counts as the file states them: "Nodes", "Edges"/"Arcs" and "Terminals" header lines,
// and the distinct nodes of the terminal lines.
Counts countsOf(const std::string& path) {
  Counts c;
  std::ifstream in(path);
  std::string line;
  bool inTerminals = false;
  std::set<long> terminals;
  long rootNode = -1;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    long value = -1;
    if (!(fields >> key)) continue;
    fields >> value;
    std::string lower;
    for (char ch : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "section") {
      std::string name;
      std::istringstream again(line);
      again >> key >> name;
      inTerminals = name == "Terminals";
    } else if (lower == "end") {
      inTerminals = false;
    } else if (lower == "nodes") {
      c.nodes = value;
    } else if (lower == "edges" || lower == "arcs") {
      c.edges = value;
    } else if (inTerminals && lower == "terminals") {
      c.terminalsHeader = value;
    } else if (inTerminals && (lower == "rootp" || lower == "root")) {
      rootNode = value;
    } else if (inTerminals && lower[0] == 't') {
      terminals.insert(value);
    }
  }
  c.terminalLines = static_cast<long>(terminals.size());
  c.rootLineOutsideTerminals = rootNode > 0 && terminals.count(rootNode) == 0;
  return c;
}

TEST(Run, EveryPublicInstanceLoads) {
  const fs::path root(VORNHALT_INSTANCE_DIR);
  if (!fs::exists(root)) GTEST_SKIP() << "no instance folder " << root;
  TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    const bool gz = name.size() > 7 && name.compare(name.size() - 7, 7, ".stp.gz") == 0;
    const bool plain = name.size() > 4 && name.compare(name.size() - 4, 4, ".stp") == 0;
    if (!entry.is_regular_file() || (!gz && !plain)) continue;
    std::string file = entry.path().string();
    if (gz) {
      const std::string target = scratch.path() + "/" + name.substr(0, name.size() - 3);
      RunResult unzip = execute("/bin/sh", {"-c", "gzip -dc '" + file + "' > '" + target + "'"},
                                scratch.path());
      ASSERT_EQ(unzip.status, 0) << file << unzip.err;
      file = target;
    }
    ++files;
    const Counts counts = countsOf(file);
    RunResult r = vornhalt({file, "--timelimit", "1"}, scratch.path());
    EXPECT_EQ(r.status, 0) << file << "\n" << r.out << r.err;
    EXPECT_EQ(printed(r.out, "nodes"), counts.nodes) << file;
    EXPECT_EQ(printed(r.out, "edges"), counts.edges) << file;
    EXPECT_EQ(printed(r.out, "term"), counts.terminalLines) << file;
    if (counts.terminalsHeader >= 0) {
      // Rooted files count the root line among their terminals.
      EXPECT_EQ(counts.terminalsHeader,
                counts.terminalLines + (counts.rootLineOutsideTerminals ? 1 : 0))
          << file;
    }
    EXPECT_NE(r.out.find("potential Terminals \t"), std::string::npos) << file;
    EXPECT_NE(r.out.find("FEASIBLE     "), std::string::npos) << file;
    EXPECT_NE(r.out.find("System resources used"), std::string::npos) << file;
  }
  // Every instance listed with its optimum was found and run.
  std::ifstream optima(root / "optima.csv");
  int listed = -1;  // the header line
  for (std::string line; std::getline(optima, line);) listed += line.empty() ? 0 : 1;
  EXPECT_EQ(files, listed);
}

struct Unreadable {
  const char* name;
  const char* content;  // null: the file does not exist
  const char* message;
};

class UnreadableFiles : public ::testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableFiles, StatusOneWithMessageAndReport) {
  const Unreadable& c = GetParam();
  TempDir scratch;
  const std::string file = scratch.path() + "/input.stp";
  if (c.content != nullptr) std::ofstream(file) << c.content;
  RunResult r = vornhalt({file}, scratch.path());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(std::string("Could not read instance file: ") + file + " in line " + c.message),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("System resources used"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FEASIBLE"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Run, UnreadableFiles,
    ::testing::Values(
        Unreadable{"Missing", nullptr, "0: Error opening input file"},
        Unreadable{"NoSignature", "hello\n", "1: Unknown File Signature"},
        Unreadable{"TerminalOutOfRange",
                   "33D32945 STP File\nSECTION Comment\nEND\nSECTION Graph\nNodes 2\nE 1 2 1\nEND\n"
                   "SECTION Terminals\nT 3\nEND\nEOF\n",
                   "9: Invalid Terminal Definition"},
        Unreadable{"NoEof",
                   "33D32945 STP File\nSECTION Comment\nEND\nSECTION Graph\nNodes 2\nE 1 2 1\nEND\n"
                   "SECTION Terminals\nT 1\nEND\n",
                   "11: EOF mark is missing"}),
    [](const ::testing::TestParamInfo<Unreadable>& info) { return std::string(info.param.name); });

// A directory named as the instance is refused as a file that cannot be opened (its first read
// threw); named as the configuration or the start solution it counts as one that cannot be opened
// there: the run goes on without it.
TEST(Run, DirectoriesAreFilesThatCannotBeOpened) {
  TempDir scratch;
  const std::string folder = scratch.path() + "/folder";
  fs::create_directory(folder);
  RunResult r = vornhalt({folder}, scratch.path());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Could not read instance file: " + folder + " in line 0: Error opening input file"),
            std::string::npos)
      << r.out;

  const std::string file = scratch.path() + "/path.stp";
  std::ofstream(file) << "33D32945 STP File\nSECTION Comment\nEND\n"
                         "SECTION Graph\nNodes 3\nEdges 2\nE 1 2 4\nE 2 3 5\nEND\n"
                         "SECTION Terminals\nTerminals 2\nT 1\nT 3\nEND\nEOF\n";
  for (const bool asConfiguration : {true, false}) {
    SCOPED_TRACE(asConfiguration ? "configuration" : "start solution");
    r = asConfiguration ? vornhalt({file, "-t", "10"}, scratch.path(), folder)
                        : vornhalt({file, "-t", "10", "--input", folder}, scratch.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("UB                      9\n"), std::string::npos) << r.out;
  }
}

// b01 without time for the exact solver (and without the reduction loop and the dynamic
// program over terminal subsets, which would each solve it at once): the summary shows the shortest-path tree with the
// dual-ascent bound (which proves it optimal here), the statistics record has every section
// with the documented keys and a time to optimality. Terminals that no tree
// joins: the summary and the record show an empty tree.
TEST(Run, SummaryAndStatisticsOfAnEmptyTree) {
  const std::string instance = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
  if (!fs::exists(instance)) GTEST_SKIP() << "no instance " << instance;
  TempDir scratch;
  const std::string stats = scratch.path() + "/stats.json";
  const std::string config = scratch.path() + "/run.cfg";
  std::ofstream(config) << "terminaldp = 0\nreductions = 0\n";
  RunResult r = vornhalt({instance, "--timelimit", "1", "--statisticfile", stats, "--comment", "x"},
                         scratch.path(), config);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("name          b01\nnodes          50\nedges          63\nterm            9\n"
                       "integer         1\nuniform         0\nseed            0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n > exact filter settings:\n"), std::string::npos);
  EXPECT_NE(r.out.find("RULE use local search\n"), std::string::npos);
  EXPECT_NE(r.out.find("potential Terminals \t9\n\n"), std::string::npos);
  EXPECT_NE(r.out.find("\nno search left a tree: shortest-path tree with 82\n\nFEASIBLE              Yes\n"
                       "LB                     82\nUB                     82\nGAP(%)              0.000\n"
                       "TIME BEST    "),
            std::string::npos)
      << r.out;

  boost::property_tree::ptree tree;
  ASSERT_NO_THROW(boost::property_tree::read_json(stats, tree));
  std::vector<std::string> sections;
  for (const auto& child : tree) sections.push_back(child.first);
  EXPECT_EQ(sections, (std::vector<std::string>{"program", "run", "instance", "solution", "time"}));
  EXPECT_EQ(tree.get<std::string>("instance.name"), "b01");
  EXPECT_EQ(tree.get<int>("instance.nodes"), 50);
  EXPECT_EQ(tree.get<int>("instance.edges"), 63);
  EXPECT_EQ(tree.get<int>("instance.terminals"), 9);
  EXPECT_EQ(tree.get<std::string>("instance.comment"), "x");
  EXPECT_EQ(tree.get_child("instance").size(), 5u);
  EXPECT_EQ(tree.get<std::string>("solution.upperbound"), "82");
  EXPECT_EQ(tree.get<std::string>("solution.lowerbound"), "82");
  EXPECT_EQ(tree.get<std::string>("solution.feasibility"), "true");
  EXPECT_GE(tree.get<double>("solution.time"), 0.0);
  EXPECT_GE(tree.get<double>("solution.time-opt"), 0.0);
  std::vector<std::string> timeKeys;
  for (const auto& child : tree.get_child("time")) timeKeys.push_back(child.first);
  EXPECT_EQ(timeKeys, (std::vector<std::string>{"loader", "model", "user-cb", "lazy-cb", "heur-cb",
                                                "maxflow", "lp", "recombine", "cplex", "runtime",
                                                "preprocessing", "total"}));
  EXPECT_EQ(tree.get<std::string>("run.seed"), "0");

  const std::string apart = scratch.path() + "/apart.stp";
  std::ofstream(apart) << "33D32945 STP File\nSECTION Comment\nName \"apart\"\nEND\n"
                          "SECTION Graph\nNodes 4\nEdges 2\nE 1 2 1\nE 3 4 1\nEND\n"
                          "SECTION Terminals\nTerminals 2\nT 1\nT 4\nEND\nEOF\n";
  r = vornhalt({apart, "--timelimit", "1", "--statisticfile", stats}, scratch.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Warning: the run ends without a tree: no tree joins all terminals"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nFEASIBLE               No\nLB                      0\n"
                       "UB                    NaN\nTIME TOTAL   "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("TIME BEST"), std::string::npos);
  EXPECT_EQ(r.out.find("GAP"), std::string::npos);
  ASSERT_NO_THROW(boost::property_tree::read_json(stats, tree));
  EXPECT_EQ(tree.get<std::string>("solution.upperbound"), "nan");
  EXPECT_EQ(tree.get<std::string>("solution.lowerbound"), "0");
  EXPECT_EQ(tree.get<std::string>("solution.feasibility"), "false");
  EXPECT_EQ(tree.get<std::string>("solution.time"), "-1");
  EXPECT_EQ(tree.get<std::string>("solution.time-opt"), "-1");
}

TEST(Run, MwcsIsSolvedAsPrizeCollecting) {
  TempDir scratch;
  const std::string file = scratch.path() + "/m.stp";
  std::ofstream(file) << "33D32945 STP File\nSECTION Comment\nName \"MWCS small\"\nEND\n"
                         "SECTION Graph\nNodes 3\nEdges 2\nE 1 2\nE 2 3\nEND\n"
                         "SECTION Terminals\nTerminals 3\nT 1 -3\nT 2 2\nT 3 5\nEND\nEOF\n";
  RunResult r = vornhalt({file, "--timelimit", "1"}, scratch.path());
  EXPECT_EQ(r.status, 0) << r.out;
  const auto solving = r.out.find("( solving transformed MWCS as PCSTP )");
  const auto back = r.out.find("( converting PCSTP back to MWCS )");
  EXPECT_NE(solving, std::string::npos) << r.out;
  EXPECT_NE(back, std::string::npos) << r.out;
  EXPECT_LT(solving, r.out.find("name    "));
  EXPECT_EQ(printed(r.out, "term"), 3);  // every node is a terminal after the transformation
}

TEST(Run, UnwritableOutputsAreLoggedAndTheRunGoesOn) {
  const std::string instance = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
  if (!fs::exists(instance)) GTEST_SKIP() << "no instance " << instance;
  TempDir scratch;
  const std::string bad = scratch.path() + "/missing/dir/file";
  RunResult r = vornhalt({instance, "--timelimit", "1", "--statisticfile", bad, "--output", bad},
                         scratch.path());
  EXPECT_EQ(r.status, 3) << r.out;
  // Each failure is one plain line of its own.
  EXPECT_NE(r.out.find("\nCould not write the statistics file " + bad + ": No such file or directory\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\nCould not write the solution file " + bad + ": No such file or directory\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("System resources used"), std::string::npos);
}

// Companion mode 0 first computes a quick tree; its value is printed and is the first (here the
// only) history entry; without time for the exact solver it is the run's tree (the reduction
// loop, which leaves b01 with one terminal, is off).
TEST(Run, QuickTreeOfCompanionModeZero) {
  const std::string instance = std::string(VORNHALT_INSTANCE_DIR) + "/STP/B/b01.stp";
  if (!fs::exists(instance)) GTEST_SKIP() << "no instance " << instance;
  TempDir scratch;
  const std::string config = scratch.path() + "/vornhalt.cfg";
  std::ofstream(config) << "st.mode = 0\nreductions = 0\n";
  RunResult r = vornhalt({instance, "--timelimit", "1"}, scratch.path(), config);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\ncomputed quick solution with 82\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nTIME BEST    "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FEASIBLE              Yes\nLB                     82\nUB                     82\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("no search left a tree"), std::string::npos) << r.out;
}


// The "Vertices" and "Edges" lists of a solution file and its "Primal" text.
struct SolutionLists {
  std::set<std::string> vertices;
  std::vector<std::pair<std::string, std::string>> edges;
  std::string primal;
};

SolutionLists listsOf(const std::string& text) {
  SolutionLists lists;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, a, b;
    fields >> key >> a >> b;
    if (key == "V") lists.vertices.insert(a);
    if (key == "E") lists.edges.emplace_back(a, b);
    if (key == "Primal") lists.primal = a;
  }
  return lists;
}

// The public ES10FST instances with both reduction passes on: the file lists every end of
// every edge it writes; a run whose reductions leave one terminal reports the fixed edges as its
// tree with the published optimum (history, summary, file), and every tree written passes the
// independent checker with a value not below the optimum.
TEST(Run, ReducedInstancesWriteCheckedTrees) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  const std::string checker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
  std::ifstream optima(dir + "/optima.csv");
  if (!optima || !fs::exists(checker)) GTEST_SKIP() << "no public instances or checker";
  TempDir scratch;
  const std::string config = scratch.path() + "/vornhalt.cfg";
  std::ofstream(config) << "preprocessingSD = 1\npreprocessingTDIST = 1\nst.mode = 0\n";
  std::string row;
  int files = 0;
  int solved = 0;
  while (std::getline(optima, row)) {
    if (row.rfind("STP/ES10FST/", 0) != 0) continue;
    const std::string file = row.substr(0, row.find(','));
    const double optimum = std::atof(row.c_str() + file.size() + 5);  // after ",STP,"
    const std::string instance = dir + "/" + file;
    const std::string output = scratch.path() + "/out.sol";
    ++files;
    RunResult r = vornhalt({instance, "--timelimit", "10", "--output", output}, scratch.path(), config);
    ASSERT_EQ(r.status, 0) << file << "\n" << r.out;
    const std::string text = slurp(output);
    const SolutionLists lists = listsOf(text);
    for (const auto& [a, b] : lists.edges) {
      EXPECT_TRUE(lists.vertices.count(a) && lists.vertices.count(b)) << file << " E " << a << " " << b;
    }
    EXPECT_EQ(text.find("\tinf\n"), std::string::npos) << file << ": no tree value is inf\n" << text;
    if (r.out.find("one terminal left: solved with") != std::string::npos) {
      ++solved;
      EXPECT_NE(r.out.find("FEASIBLE              Yes\n"), std::string::npos) << file << r.out;
      EXPECT_NEAR(printed(r.out, "UB"), optimum, 0.5) << file;
      EXPECT_NEAR(std::atof(lists.primal.c_str()), optimum, 1e-3) << file;
      EXPECT_EQ(r.out.find("computed quick solution"), std::string::npos) << file;
    }
    if (lists.primal != "inf") {
      RunResult check = execute("/usr/bin/env", {"python3", checker, instance, output}, scratch.path());
      EXPECT_EQ(check.status, 0) << file << "\n" << check.out << check.err;
      EXPECT_GE(std::atof(lists.primal.c_str()), optimum - 1e-3) << file;
    }
  }
  EXPECT_EQ(files, 15);
  EXPECT_GE(solved, 5);  // es10fst02, 05, 07, 11 and 12 at least
}

// The quick tree of companion mode 0 on the public rooted instances is never below the published
// optimum (a tree without the root could be).
TEST(Run, QuickTreesOfRootedInstancesAreNotBelowTheOptimum) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  std::ifstream optima(dir + "/optima.csv");
  if (!optima) GTEST_SKIP() << "no public instances";
  TempDir scratch;
  const std::string config = scratch.path() + "/vornhalt.cfg";
  std::ofstream(config) << "st.mode = 0\n";
  std::string row;
  int files = 0;
  while (std::getline(optima, row)) {
    if (row.rfind("RPCSTP/", 0) != 0) continue;
    const std::string file = row.substr(0, row.find(','));
    const double optimum = std::atof(row.c_str() + file.size() + 8);  // after ",RPCSTP,"
    const std::string plain = scratch.path() + "/rooted.stp";
    RunResult unzip = execute("/bin/sh", {"-c", "gzip -dc '" + dir + "/" + file + "' > '" + plain + "'"},
                              scratch.path());
    ASSERT_EQ(unzip.status, 0) << file;
    ++files;
    RunResult r = vornhalt({plain, "--timelimit", "10"}, scratch.path(), config);
    ASSERT_EQ(r.status, 0) << file << "\n" << r.out;
    const std::string label = "computed quick solution with ";
    const std::size_t at = r.out.find(label);
    ASSERT_NE(at, std::string::npos) << file << r.out;
    EXPECT_GE(std::atof(r.out.c_str() + at + label.size()), optimum * (1 - 1e-5)) << file;  // printed with six digits
  }
  EXPECT_GT(files, 0);
}

// B01 with a thousand more nodes: a component without terminals (a path) and isolated nodes.
// The run drops them before the working graph is built, still reports the file's counts,
// proves the published optimum and writes a tree the independent checker accepts.
TEST(Run, NodesNoTerminalCanReachCostNothingAndChangeNothing) {
  const std::string dir = VORNHALT_INSTANCE_DIR;
  const std::string checker = std::string(VORNHALT_TOOLS_DIR) + "/check-solution";
  std::ifstream in(dir + "/STP/B/b01.stp");
  if (!in || !fs::exists(checker)) GTEST_SKIP() << "no public instances or checker";
  TempDir scratch;
  std::ostringstream text;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Nodes", 0) == 0) {
      line = "Nodes 1050";
    } else if (line.rfind("Edges", 0) == 0) {
      line = "Edges 68";
    } else if (line == "END" && text.str().find("SECTION Graph") != std::string::npos &&
               text.str().find("E 51 52") == std::string::npos) {
      for (int v = 51; v <= 55; ++v) text << "E " << v << " " << v + 1 << " 1\n";
    }
    text << line << "\n";
  }
  const std::string instance = scratch.path() + "/b01-isolated.stp";
  std::ofstream(instance) << text.str();
  const std::string output = scratch.path() + "/out.sol";
  RunResult r = vornhalt({instance, "--timelimit", "20", "--output", output}, scratch.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(printed(r.out, "nodes"), 1050);
  EXPECT_EQ(printed(r.out, "edges"), 68);
  EXPECT_NE(r.out.find("dropped 1000 nodes that no terminal can reach"), std::string::npos) << r.out;
  EXPECT_EQ(printed(r.out, "LB"), 82) << r.out;
  EXPECT_EQ(printed(r.out, "UB"), 82) << r.out;
  RunResult check = execute("/usr/bin/env", {"python3", checker, instance, output, "--opt", "82"}, scratch.path());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

}  // namespace

namespace {

// A random connected graph of `nodes` nodes (a random tree plus random edges up to `edges`),
// weights 1 to 10 and `terminals` terminals, as an STP file.
std::string randomGraphFile(int nodes, int edges, int terminals, unsigned seed) {
  std::mt19937 rng(seed);
  auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::set<std::pair<int, int>> seen;
  std::ostringstream body;
  auto add = [&](int a, int b) {
    if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) return false;
    body << "E " << a + 1 << ' ' << b + 1 << ' ' << 1 + below(10) << '\n';
    return true;
  };
  for (int v = 1; v < nodes; ++v) add(v, below(v));
  while (static_cast<int>(seen.size()) < edges) add(below(nodes), below(nodes));
  std::ostringstream file;
  file << "33D32945 STP File\nSECTION Comment\nName \"random\"\nEND\nSECTION Graph\nNodes " << nodes << "\nEdges " << edges << '\n'
       << body.str() << "END\nSECTION Terminals\nTerminals " << terminals << '\n';
  for (int t = 0; t < terminals; ++t) file << "T " << 1 + t * (nodes / terminals) << '\n';
  file << "END\nEOF\n";
  return file.str();
}

}  // namespace

// A run whose search ends without a proof still reports the reduction loop's dual-ascent bound
// where it is better than what the search left: here the exact search is skipped (seed 8's
// search left 573 below the loop's 574).
TEST(Run, AnOpenRunReportsTheReductionLoopsBound) {
  TempDir scratch;
  const std::string stats = scratch.path() + "/stats.json";
  const std::string config = scratch.path() + "/run.cfg";
  std::ofstream(config) << "mip.skip = 1\nterminaldp = 0\n";
  int raised = 0;
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    const std::string instance = scratch.path() + "/random.stp";
    std::ofstream(instance) << randomGraphFile(1000, 3000, 100, seed);
    RunResult r = vornhalt({instance, "--timelimit", "20", "--statisticfile", stats}, scratch.path(), config);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    boost::property_tree::ptree tree;
    ASSERT_NO_THROW(boost::property_tree::read_json(stats, tree));
    const double lower = tree.get<double>("reductions.lower", -1.0);
    const double lb = tree.get<double>("solution.lowerbound");
    const double ub = tree.get<double>("solution.upperbound");
    EXPECT_GE(lb, std::min(lower, ub)) << "seed " << seed << "\n" << r.out;
    EXPECT_LE(lb, ub) << "seed " << seed;
    if (lower > 0.0 && lower < ub) ++raised;
  }
  // The loop left a bound below the tree on some graph: the check above had something to check.
  EXPECT_GT(raised, 0);
}

// Runs whose bound meets their tree only within the rounding of the sums: each reports the tree
// proven, with a time to optimality, as its LB = UB says.
// - dcst: a search stopped by its gap holds the dearer of two parallel edges (4-7); the final
//   tree takes the lighter one, whose value meets the search's bound.
// - localbranching: the heuristic preset's local branching covers every tree of this small graph
//   and ends with a bound a rounding below its tree.
TEST(Run, ABoundThatMeetsTheTreeWithinItsTieIsAProof) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> options;
    double value;
  };
  const std::vector<Case> cases = {
      {"dcst",
       "33D32945 STP File\nSECTION Comment\nName \"dcst\"\n"
       "Problem \"Degree-Constrained Steiner Trees in Graphs\"\nEND\n"
       "SECTION Graph\nNodes 8\nEdges 9\nE 1 5 4.402\nE 1 8 2.77\nE 2 7 3.556\n"
       "E 4 5 6.75\nE 4 7 9.328\nE 1 7 0.97729\nE 3 6 13.246761\nE 3 7 0.63\n"
       "E 4 7 6.640379\nEND\nSECTION Terminals\nTerminals 4\nT 2\nT 4\nT 5\nT 6\nEND\n"
       "SECTION MaximumDegrees\nMD 5\nMD 3\nMD 11\nMD 4\nMD 1\nMD 4\nMD 4\nMD 8\nEND\nEOF\n",
       {"--gap", "0.1"},
       29.45243},
      {"localbranching",
       "33D32945 STP File\nSECTION Comment\nName \"real\"\nEND\nSECTION Graph\nNodes 16\nEdges 18\n"
       "E 9 5 0.557\nE 7 8 1.45\nE 1 9 0.403\nE 11 14 2\nE 1 12 0.7292\nE 13 11 3.3\n"
       "E 5 3 0.453\nE 4 14 0.642\nE 2 6 0.872064\nE 7 14 1.978\nE 14 9 1.32714\n"
       "E 3 8 0.61\nE 11 6 0.6669\nE 1 10 16.83\nE 8 4 0.1192\nE 3 11 1.7145\n"
       "E 12 15 2.67163\nE 7 16 8.46\nEND\nSECTION Terminals\nTerminals 9\nT 2\nT 5\nT 6\n"
       "T 9\nT 11\nT 13\nT 14\nT 15\nT 16\nEND\nEOF\n",
       {"--filter", "2"},
       22.648494},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string instance = scratch.path() + "/instance.stp";
    std::ofstream(instance) << c.file;
    const std::string stats = scratch.path() + "/stats.json";
    std::vector<std::string> args = {instance, "--timelimit", "5", "--statisticfile", stats};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RunResult r = vornhalt(args, scratch.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    boost::property_tree::ptree tree;
    ASSERT_NO_THROW(boost::property_tree::read_json(stats, tree));
    EXPECT_NEAR(tree.get<double>("solution.upperbound"), c.value, 1e-9);
    EXPECT_NEAR(tree.get<double>("solution.lowerbound"), c.value, 1e-9);
    EXPECT_GE(tree.get<double>("solution.time-opt"), 0.0) << r.out;
  }
}

// Random graphs with weights 1-10 and a fifth of the nodes terminals: the bound test's local
// searches meet equal exchanges at every pass, and without a plateau stop most ran all of their
// ls.iterations passes. By default they end after three passes in a row without a lighter tree;
// with reductions.plateau = 0 they run on as before (the statistics record's searchpasses).
TEST(Run, BoundTestSearchesStopAtAPlateauByDefault) {
  TempDir scratch;
  const std::string stats = scratch.path() + "/stats.json";
  const std::string instance = scratch.path() + "/random.stp";
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::ofstream(instance) << randomGraphFile(1000, 5000, 200, seed);
    double perSearch[2] = {0.0, 0.0};
    for (int plateau = 0; plateau < 2; ++plateau) {
      const std::string config = scratch.path() + "/run.cfg";
      std::ofstream(config) << "mip.skip = 1\nterminaldp = 0\n" << (plateau == 0 ? "reductions.plateau = 0\n" : "");
      RunResult r = vornhalt({instance, "--timelimit", "20", "--statisticfile", stats}, scratch.path(), config);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      boost::property_tree::ptree tree;
      ASSERT_NO_THROW(boost::property_tree::read_json(stats, tree));
      const double searched = tree.get<double>("reductions.spsearched") +
                              tree.get<double>("reductions.guidedsearched") +
                              tree.get<double>("reductions.polishsearched");
      ASSERT_GT(searched, 0.0) << r.out;
      perSearch[plateau] = tree.get<double>("reductions.searchpasses") / searched;
    }
    // Without the stop the searches ran 10-20 passes each on average (seeds 1-6), with it 2-8.5.
    EXPECT_LT(perSearch[1], perSearch[0] / 2.0);
  }
}
