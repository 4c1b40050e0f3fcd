// The program's name and version, the banner, the version report and the resource report.
#pragma once

#include <string>

class Utility {
 public:
  inline static const std::string PROGRAM_NAME{"vornhalt"};

  // Short commit id of the build (7 hex digits; "unknown" outside a git checkout).
  static std::string version();
  static std::string getGitCommitHash();
  // Branch name of the build.
  static std::string getGitBranch();

  // "vornhalt <version>\n".
  static void printBanner();
  // The version report: the banner, then printVersionDetails().
  static void printAllVersions();
  // The version report without its banner line: compiler, standard library, Boost, libc at
  // build and run time, MIP engine, LP solver headers and Graphviz releases.
  static void printVersionDetails();
  // The resource report: memory, CPU times and context switches of the process, and the
  // run clock's times (labels blue, values yellow when colours are on).
  static void printRSS();
};

// Prints n blanks on standard output (nothing for n <= 0).
void printn(int n);

// The instance parameter lines printed after loading (name, nodes, edges, term, integer,
// uniform, seed), with the formatted printing of standard output. Labels are eight characters;
// every value ends in the column where the name ends (column 17 for names up to 9 characters).
// printParameters(instance) of the driver passes the instance's figures here.
void printParameterLines(std::string const& stem, long nodes, long edges, long terminals, bool integerWeights,
                         bool uniformWeights, int seed);
