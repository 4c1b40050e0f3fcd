// Option parser: the command-line set, the configuration-file set in nine groups, and the rule
// that decides which value each field of `params` ends with.
//
// Both sources are parsed and stored into one Boost variables map (command line first; its
// given keys are final, then its defaults; then the configuration file, then the file set's
// defaults for keys still without a value). Each field then takes, among the keys bound to it:
// a value given on the command line; else a value given in the file (between two given
// aliases the later key in byte order wins); else the default that comes last in byte order.
// Every numeric option is declared with the range of values it accepts; a value outside it, and
// "nan" for any of them, is an option error before any field is written.
#include "utility/ProgramOptions.h"

#include <unistd.h>

#include <boost/any.hpp>
#include <boost/program_options.hpp>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "utility/InputFile.h"
#include "utility/Log.h"
#include "utility/Utility.h"

// The one Parameters object the bindings write into: the constructor passes it to both declare
// functions, so every binding's target lies inside it except verbosity's, which writes
// GLOBAL_LOG_LEVEL; checkValues reads its fields after assignFields.
ProgramOptions::Parameters params;

namespace po = boost::program_options;

namespace {

// The values a numeric option accepts, both ends included; a value that is not a number is
// never among them. Every numeric option has one, so that no value outside it reaches a
// component (a negative epsilon in the cut separation, a negative thread count, ...).
struct Range {
  double low;
  double high;
};

// int's largest value as a double, exact because a double holds every integer up to 2^53; it is
// the upper end of the int-sized counts, and ruleOf turns a range that reaches a field type's own
// maximum into "... or more".
constexpr double kIntMax = std::numeric_limits<int>::max();
constexpr Range kCount{0.0, kIntMax};      // 0 or more
constexpr Range kPositive{1.0, kIntMax};   // 1 or more
constexpr Range kMinusOne{-1.0, kIntMax};  // -1 (off, unlimited or automatic) or more
// Time limits accept 0 up to the largest int64 as a double.
constexpr Range kTimeLimit{0.0, static_cast<double>(std::numeric_limits<std::int64_t>::max())};
// Upper end of both thread options' ranges, threads on the command line and cplex.threads in the
// file.
constexpr double kMaxThreads = 1024;
// Every double except the infinities and NaN; ruleOf recognises this range by its exact ends and
// words it "it must be a finite number", as for mip.cutup.
constexpr Range kFinite{-std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
// Both infinities are included, so the only value a range check refuses here is NaN, which fails
// both comparisons in checkRanges; gap uses this range and is clamped to 0..1 later in the
// constructor.
constexpr Range kAnyNumber{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};

// A number as the error messages write it: whole numbers in full, others as "%g" writes them.
std::string numberText(double v)
{
  // 32 bytes hold any "%.0f" text of the first branch (below 1e15, so at most 15 digits and a
  // sign) and any "%g" text.
  char buffer[32];
  // Examples: 3 gives "3" and 2147483647 gives "2147483647" where "%g" would write "2.14748e+09";
  // 0.5 gives "0.5"; 1e15 fails the size test and gives "1e+15"; infinity passes the floor test
  // but not the size test and gives "inf"; NaN fails the equality and gives "nan".
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  } else {
    std::snprintf(buffer, sizeof buffer, "%g", v);
  }
  return buffer;
}

// The rule of a range as the error message states it.
std::string ruleOf(Range r, bool integral, bool upToTypeMax)
{
  // Only a range whose low end is minus infinity and whose high end is plus infinity, as
  // kAnyNumber, takes this branch; such a range refuses nothing but NaN, so the rule is simply
  // being a number.
  if (!(r.low > kAnyNumber.low) && !(r.high < kAnyNumber.high)) return "it must be a number";
  // Exact equality with kFinite's ends picks this text; a range with other large finite ends gets
  // the generic wording below.
  if (r.low == kFinite.low && r.high == kFinite.high) return "it must be a finite number";
  // Integer fields read "it must be 3 or more", other numeric fields "it must be a number 3 or
  // more".
  const std::string kind = integral ? "" : "a number ";
  // An integer range spanning at most two units is listed value by value: Range{0, 2} gives "it
  // must be 0, 1 or 2", Range{0, 1} gives "it must be 0 or 1", Range{-1, 1} gives "it must be -1,
  // 0 or 1"; a double field with Range{0, 1} skips this and reads "from 0 to 1".
  if (integral && r.high - r.low <= 2.0) {
    std::string list = numberText(r.low);
    for (double v = r.low + 1.0; v < r.high; v += 1.0) list += ", " + numberText(v);
    return "it must be " + list + " or " + numberText(r.high);
  }
  // Example: a double field with the range 0 to infinity (mip.rootinterior.ratio) has its top at
  // or above the double maximum, so the text is "it must be a number 0 or more".
  if (upToTypeMax) return "it must be " + kind + numberText(r.low) + " or more";
  // Otherwise both ends are quoted; cplex.ticks, a double with Range{1e-3, 1e9}, reads "it must be
  // a number from 0.001 to 1000000000".
  return "it must be " + kind + "from " + numberText(r.low) + " to " + numberText(r.high);
}

// How a stored value reaches its field, and the range it must lie in (numeric options). The
// field's address identifies the field, so that keys bound to one field compete for it.
struct Binding {
  // The address of the field written; assignFields groups stored keys by it, so aliases such as
  // threads and cplex.threads compete for one field.
  const void* field;
  // The C++ type of the option's value; the stored boost::any's type is matched against it to pick
  // the binding when a key has two.
  std::type_index type;
  // Writes the stored value into the field by any_cast to that type; callers only pass a value
  // whose type matched `type`.
  std::function<void(boost::any const&)> assign;
  // Empty for string, bool and enumerated options, which checkRanges then skips.
  std::optional<Range> range;
  std::function<double(boost::any const&)> number;  // the value as a double (numeric options)
  std::string rule;                                 // the range as the error message states it
};

// Key -> bindings; a key has two only when it means different things in the two sets
// (command-line budget `localbranching`/`setcover` versus configuration-file flag).
using Bindings = std::map<std::string, std::vector<Binding>>;

// The key Boost stores an option under, the declared name up to its comma: "threads,T" gives
// "threads", and "seed", which has no comma, stays whole because find returns npos and substr then
// takes the rest.
std::string longName(const char* declared)
{
  std::string name(declared);
  return name.substr(0, name.find(','));
}

// std::is_arithmetic includes bool, which is excluded here so that flags like mip.cutpool take the
// overload without a range; enumerations are not arithmetic and take that overload too.
template <class T>
constexpr bool kNumeric = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

// One option group that records the field behind every option it declares.
class Group {
 public:
  // All groups of both sets share the one Bindings map held in OptionSets, so a key declared in
  // the command-line set and again in the file set meets its earlier entry there.
  Group(const char* caption, Bindings& bindings) : description(caption), bindings_(bindings) {}

  // A string, bool or enumerated option.
  template <class T>
  po::typed_value<T>* option(const char* name, T& field, const char* help)
  {
    // Checked at compile time: a numeric field declared without a range does not build, which
    // keeps every numeric option under checkRanges.
    static_assert(!kNumeric<T>, "a numeric option is declared with its range");
    return declare(name, field, help, std::nullopt);
  }

  // A numeric option and the values it accepts.
  template <class T>
  po::typed_value<T>* option(const char* name, T& field, const char* help, Range range)
  {
    static_assert(kNumeric<T>, "only numeric options have a range");
    return declare(name, field, help, range);
  }

  // A flag gets no value semantic and no binding; the constructor only asks vm.count for it, so no
  // field ever receives it.
  void flag(const char* name, const char* help) { description.add_options()(name, help); }

  // Public so the declare functions can add each group's options to the sets they assemble.
  po::options_description description;

 private:
  template <class T>
  po::typed_value<T>* declare(const char* name, T& field, const char* help, std::optional<Range> range)
  {
    // add_options takes over the semantic; the pointer is returned so the caller can chain
    // default_value and implicit_value onto the same option.
    po::typed_value<T>* semantic = po::value<T>();
    description.add_options()(name, semantic, help);
    T* target = &field;
    // operator[] creates an empty list the first time a key is seen.
    std::vector<Binding>& list = bindings_[longName(name)];
    // A key declared again with the same type, as file, seed, ymodel or cplex.memory in both sets,
    // keeps its first binding, the command-line set's because that set is declared first, with
    // that binding's range and rule; the option itself is still added to this group's description.
    for (Binding const& b : list)
      if (b.type == std::type_index(typeid(T))) return semantic;
    // The two empty members are the numeric parts, filled below only for numeric types.
    Binding binding{target, std::type_index(typeid(T)),
                    [target](boost::any const& v) { *target = boost::any_cast<T>(v); }, range, {}, {}};
    if constexpr (kNumeric<T>) {
      // Converts the stored value to double for the range test; an unsigned field given "-1"
      // already holds a huge number at this point, which then falls outside its range.
      binding.number = [](boost::any const& v) { return static_cast<double>(boost::any_cast<T>(v)); };
      // The rule text is fixed once here. upToTypeMax asks whether the range's top reaches T's own
      // maximum: for an int field with kCount, 2147483647 >= 2147483647, so the message reads "0
      // or more"; for an int with Range{0, 1000} it is false and both ends are named.
      binding.rule =
          ruleOf(*range, std::is_integral_v<T>, range->high >= static_cast<double>(std::numeric_limits<T>::max()));
    }
    // Only a new key, or a key whose bindings so far are all of other types, gets here, so a key
    // holds at most one binding per type.
    list.push_back(std::move(binding));
    return semantic;
  }

  Bindings& bindings_;
};

// Default texts of doubles as a person writes them (Boost would print 17 digits).
std::string text(double v)
{
  char buffer[32];
  // Six significant digits: 0.9 shows as "0.9", 1e-5 as "1e-05", 0.123456789 as "0.123457"; only
  // the help text changes, and the stored default stays the exact double.
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

// The two option sets, declared over one Bindings map; the constructor parses the command line
// with commandLineAll and the configuration file with full.
struct OptionSets {
  // Filled by both declare functions; checkRanges and assignFields look stored keys up in it.
  Bindings bindings;
  po::options_description commandLine{"Allowed parameters"};  // printed by help
  po::options_description commandLineAll;                     // parsed: printed groups + hidden
  // Which option each bare word of the command line fills, in order; declareCommandLine fills it.
  po::positional_options_description positional;
  po::options_description full{"Allowed parameters"};         // configuration file, help-all
};

void declareCommandLine(OptionSets& s, ProgramOptions::Parameters& p)
{
  // Defaults come from a freshly constructed Parameters, so they are the struct's own initial
  // values whatever `p` holds when this runs.
  const ProgramOptions::Parameters initial;
  Group general("General options", s.bindings);
  general.flag("help,h", "produce help message");
  general.flag("version,V", "print version and copyright information");
  general.option("file,f", p.file, "instance file to process");
  general.option("input,i", p.input, "read starting solution from file (DIMACS Challenge-format)");
  general.option("output,o", p.output, "solution file to write (DIMACS Challenge-format)");
  // The range admits every int; the implicit -1 is also the text joinStandAloneValues writes out
  // for a bare --seed.
  general.option("seed", p.seed, "random seed, set to -1 to use TIME", Range{std::numeric_limits<int>::min(), kIntMax})->default_value(initial.seed)->implicit_value(-1);
  general.option("cplex.memory", p.cplexMemory, "Set a maximum for MIP engine heap memory in MiB", kCount)
      ->default_value(initial.cplexMemory);
  // threads also takes the third bare word; it binds the same field as the file's cplex.threads,
  // and assignFields decides between them.
  general.option("threads,T", p.threads, "set the number of threads, set to 0 to use the number of execution units", Range{0, kMaxThreads})
      ->default_value(initial.threads);
  general.option("timelimit,t", p.timelimit, "set total time limit in seconds", kTimeLimit)->default_value(initial.timelimit);
  general.option("gap", p.gap,
                 "set relative optimality gap for the MIP engine, if the gap between LP bound and IP solution is "
                 "smaller than this, the MIP engine will abort", kAnyNumber)
      ->default_value(initial.gap, text(initial.gap));

  Group algorithm("Algorithm options", s.bindings);
  // A bare --heuristic means true; joinStandAloneValues writes that out as --heuristic=true.
  algorithm.option("heuristic", p.mipHeuristic, "enable/disable primal heuristic")
      ->default_value(initial.mipHeuristic)
      ->implicit_value(true);
  algorithm.option("ymodel", p.ymodel, "use ILP model with only node variables", Range{0, 1})
      ->default_value(initial.ymodel)
      ->implicit_value(1);
  algorithm.option("filter", p.filter,
                   "chose parameters automatically based on instance metrics - may overwrite other settings (1) - "
                   "exact solution through branch-and-cut without local branching and set-cover heuristic, (2) - "
                   "heuristic solution using either local branching or the set-cover heuristic", Range{0, 2})
      ->default_value(initial.filter);
  // Here localbranching is an int budget for locbraTime; the file set declares the same key as a
  // bool flag, so this key ends with two bindings told apart by the stored value's type.
  algorithm.option("localbranching", p.locbraTime,
                   "available time in seconds for local branching (must be <= total timelimit)", kMinusOne)
      ->default_value(initial.locbraTime);
  // The same split as localbranching: this int budget binds stTime, while the file's setcover is a
  // bool.
  algorithm.option("setcover", p.stTime, "available time for set-covering heuristic (must be <= total time limit)", kMinusOne)
      ->default_value(initial.stTime);

  Group hidden("Hidden options", s.bindings);
  hidden.flag("help-all", "produce help message for all options (for config file)");
  // statisticfile and comment are declared again in the file set with the same string type, so
  // these bindings stay in force.
  hidden.option("statisticfile", p.statisticfile, "write file with runtime statistics (JSON)");
  hidden.option("comment", p.comment, "comment to include in statistic file, used to later identify runs");
  // Hidden from --help but parsed, since commandLineAll includes this group.
  hidden.option("cplex.output", p.cplexOutput, "Set MIP engine output level", Range{0, 5})->default_value(initial.cplexOutput);

  // --help prints only these two groups; the hidden group is parsed but not printed.
  s.commandLine.add(general.description).add(algorithm.description);
  s.commandLineAll.add(s.commandLine).add(hidden.description);
  // Bare words fill file, timelimit, threads and output in turn, one each: `prog b01.stp 60 4
  // out.txt` sets file b01.stp, timelimit 60, threads 4 and output out.txt; Boost refuses a fifth
  // bare word.
  s.positional.add("file", 1).add("timelimit", 1).add("threads", 1).add("output", 1);
}

// Declares the configuration-file set; a key shared with the command-line set was bound there
// first and gains a binding here only when its type differs (localbranching, setcover).
void declareFull(OptionSets& s, ProgramOptions::Parameters& p, bool colourDefault)
{
  const ProgramOptions::Parameters initial;
  Group general("General options", s.bindings);
  general.flag("help,h", "produce help message");
  general.flag("version,V", "print version and copyright information");
  general.option("file,f", p.file, "instance file to process");
  general.option("input,i", p.input, "solution file to read, usage depends on other flags");
  general.option("output,o", p.output, "solution file to write (DIMACS Challenge-format)");
  general.option("statisticfile", p.statisticfile, "write file with runtime statistics (JSON)");
  general.option("comment", p.comment, "comment to include in statistic file, used to later identify runs");
  general.option("outputsvg", p.outputsvg, "solution file to write (SVG-format); configuration file only");
  general.option("writeaux,a", p.writeaux,
                 "solution file to auxfile (for read with input); configuration file only");
  general.option("seed", p.seed, "random seed, set to -1 to use TIME", Range{std::numeric_limits<int>::min(), kIntMax})->default_value(initial.seed)->implicit_value(-1);
  general.option("preprocessingSD", p.preprocessingSD, "enable Special Distance preprocessing of input instance")
      ->default_value(initial.preprocessingSD);
  general.option("preprocessingTDIST", p.preprocessingTDIST, "enable Terminal Distance preprocessing of input instance")
      ->default_value(initial.preprocessingTDIST);
  general.option("reductions", p.reductions,
                 "reduce STP instances before the search: degree tests, parallel edges, special distance and "
                 "terminal distance in rounds until nothing changes (0: only the passes switched on above)")
      ->default_value(initial.reductions);
  general.option("reductions.bound", p.reductionsBound,
                 "the reduction loop runs the bound-based test (dual ascent and a heuristic tree) at most n times, "
                 "each time the other tests found nothing more", kCount)
      ->default_value(initial.reductionsBound);
  general.option("reductions.boundlarge", p.reductionsBoundLarge,
                 "on graphs the loop starts with 50,000 edges or more and at most 5 per node, the reduction loop runs "
                 "the bound-based test up to n times (at least reductions.bound), again while its last pass removed 2 % "
                 "of the edges", kCount)
      ->default_value(initial.reductionsBoundLarge);
  general.option("reductions.bottleneck", p.reductionsBottleneck,
                 "the reduction loop of STP instances runs the bottleneck Steiner distance tests on edges and on "
                 "non-terminals of 3 or 4 neighbours each round (bounded searches)")
      ->default_value(initial.reductionsBottleneck);
  general.option("reductions.bottlenecknodes", p.reductionsBottleneckNodes,
                 "a search of the bottleneck Steiner distance tests (STP) may look at the adjacency entries of n "
                 "nodes of the graph's average degree, at least 1000 and at most 3000 (0: always 1000)",
                 kCount)
      ->default_value(initial.reductionsBottleneckNodes);
  general.option("reductions.boundfirst", p.reductionsBoundFirst,
                 "the reduction loop of STP instances runs the bound-based test before a second pass of the "
                 "bottleneck tests (that test does not count against reductions.bound when it removes little)")
      ->default_value(initial.reductionsBoundFirst);
  general.option("reductions.prizemerge", p.reductionsPrizeMerge,
                 "the reduction loop of prize-collecting instances contracts an edge between two prize nodes when "
                 "its weight is at most both prizes and no other path between them has only lighter edges")
      ->default_value(initial.reductionsPrizeMerge);
  general.option("reductions.pcties", p.reductionsPcTies,
                 "with integral weights and prizes (totalling below 10^15) the reduction loop of prize-collecting "
                 "instances deletes an edge when another path between its ends has a prize-constrained bottleneck no heavier than it (ties "
                 "too, one node's edges at a time), also with uniform weights")
      ->default_value(initial.reductionsPcTies);
  general.option("reductions.pcfixed", p.reductionsPcFixed,
                 "the reduction loop of rooted prize-collecting instances fixes prize nodes whose prize exceeds "
                 "their distance to a fixed node and contracts a fixed node's lightest edge when a path on from "
                 "its other end to another fixed node costs no more than the second lightest edge")
      ->default_value(initial.reductionsPcFixed);
  general.option("reductions.pcclasses", p.reductionsPcClasses,
                 "the bound-based test of unrooted prize-collecting instances also splits the trees by their first "
                 "prize node (prizes falling) and tests the first this many classes on the digraph rooted at that "
                 "node, the trees after them on the instance without those nodes (0: off)", kCount)
      ->default_value(initial.reductionsPcClasses);
  general.option("reductions.pcroot", p.reductionsPcRoot,
                 "an unrooted prize-collecting instance becomes rooted at the node of the highest prize when the "
                 "classes of reductions.pcclasses show that an optimal tree holds it")
      ->default_value(initial.reductionsPcRoot);
  general.option("reductions.voronoi", p.reductionsVoronoi,
                 "the reduction loop of STP instances runs the nearest-vertex and short-link tests on the Voronoi "
                 "regions of the terminals each round")
      ->default_value(initial.reductionsVoronoi);
  general.option("reductions.extensions", p.reductionsExtensions,
                 "the bound-based test of the STP reduction loop also judges each arc with the cheapest arc a tree "
                 "must go on with at its non-terminal end")
      ->default_value(initial.reductionsExtensions);
  general.option("reductions.extended", p.reductionsExtended,
                 "the bound-based test of the STP reduction loop also judges arcs and non-terminals with the paths "
                 "a tree through them must hold, grown at both ends (reduced costs and shortcuts by lighter edges)")
      ->default_value(initial.reductionsExtended);
  general.option("reductions.mixedascents", p.reductionsMixedAscents,
                 "the dual ascents of the bound-based test of the STP reduction loop take turns raising the set "
                 "with the fewest entering arcs and the set with the fewest nodes (else all the latter)")
      ->default_value(initial.reductionsMixedAscents);
  general.option("reductions.guidedtrees", p.reductionsGuidedTrees,
                 "the bound-based test of the STP reduction loop builds a tree along the reduced costs of each of "
                 "its dual ascents (shortest paths, then local search) for its upper bound, on graphs of 1000 nodes "
                 "or more")
      ->default_value(initial.reductionsGuidedTrees);
  general.option("reductions.guidedwhilelighter", p.reductionsGuidedWhileLighter,
                 "the bound-based test of the STP reduction loop builds its guided trees after the first one only "
                 "while one of them came out lighter than the best tree before it")
      ->default_value(initial.reductionsGuidedWhileLighter);
  general.option("reductions.tightweights", p.reductionsTightWeights,
                 "the guided trees of the bound-based test of the STP reduction loop follow the real weights over "
                 "the arcs its dual ascent made tight (no reduced cost left), in place of the reduced costs, on "
                 "graphs of more than 5 edges a node")
      ->default_value(initial.reductionsTightWeights);
  general.option("reductions.plateau", p.reductionsPlateau,
                 "the local searches of the bound-based test of the STP reduction loop also end after this many "
                 "passes in a row without a lighter tree, where a tenth of the nodes or more are terminals (0: only "
                 "ls.iterations ends them)", kCount)
      ->default_value(initial.reductionsPlateau);
  general.option("reductions.polish", p.reductionsPolish,
                 "the bound-based test of the STP reduction loop searches its best tree once more with the node "
                 "exchange where the local search leaves it out and a tenth of the nodes or more are terminals")
      ->default_value(initial.reductionsPolish);
  general.option("reductions.treestarts", p.reductionsTreeStarts,
                 "the bound-based test of the STP reduction loop builds shortest-path trees from this many spread "
                 "terminals besides its default start in its first pass", kCount)
      ->default_value(initial.reductionsTreeStarts);
  general.option("reductions.ascentroots", p.reductionsAscentRoots,
                 "the bound-based test of the STP reduction loop runs dual ascent from this many spread terminals",
                 Range{1, kIntMax})
      ->default_value(initial.reductionsAscentRoots);
  general.option("reductions.searchtrees", p.reductionsSearchTrees,
                 "of the shortest-path trees of the bound-based test of the STP reduction loop, this many of the "
                 "lightest get a local search", Range{1, kIntMax})
      ->default_value(initial.reductionsSearchTrees);
  general.option("reductions.union", p.reductionsUnion,
                 "1: on graphs the STP reduction loop leaves large and sparse, with more terminals than the terminal "
                 "programs take, the union of the trees its last bound-based test searched is searched exactly, "
                 "and a lighter tree found there bounds that test once more; 2: on every graph the loop leaves; "
                 "0: off", Range{0, 2})
      ->default_value(initial.reductionsUnion);
  general.option("reductions.union.share", p.reductionsUnionShare,
                 "the share of the reduction loop's time left that the search of the union of its trees gets "
                 "(at least a second)", Range{0, 1})
      ->default_value(initial.reductionsUnionShare, text(initial.reductionsUnionShare));
  general.option("restart", p.restart,
                 "when the exact search of an STP or prize-collecting instance holds a tree lighter than the "
                 "reduction loop's by restart.gain of its value, it stops, the reduction loop runs again with that "
                 "tree and its value as bound, and the search goes on on the graph left")
      ->default_value(initial.restart);
  general.option("restart.gain", p.restartGain,
                 "the share of the reduction loop's tree value by which the search's tree must be lighter for a "
                 "restart (negative: any tree of the search)", Range{-1, 1})
      ->default_value(initial.restartGain, text(initial.restartGain));
  general.option("restart.share", p.restartShare,
                 "the share of the gap between the reduction loop's tree and its dual-ascent bound that the search's "
                 "tree must close for a restart", Range{0, 1})
      ->default_value(initial.restartShare, text(initial.restartShare));
  general.option("restart.probe", p.restartProbe,
                 "the share of the reduced instance's edges that one bound-based pass with the search's tree value as "
                 "bound must find deletable for a restart (not with a negative restart.gain)", Range{0, 1})
      ->default_value(initial.restartProbe, text(initial.restartProbe));
  general.option("restart.edges", p.restartEdges,
                 "no restart on working graphs of fewer edges", kCount)
      ->default_value(initial.restartEdges);
  general.option("restart.left", p.restartLeft,
                 "no restart once less than this share of the run's time is left", Range{0, 1})
      ->default_value(initial.restartLeft, text(initial.restartLeft));
  general.option("restart.max", p.restartMax,
                 "the most restarts of a run: a search after a restart may restart again from a tree that passes "
                 "the same test against the reduction loop that ran before it", kCount)
      ->default_value(initial.restartMax);
  general.option("pieces", p.pieces,
                 "where terminals that disconnect the reduced Steiner tree graph split it into pieces, search each "
                 "piece on its own (the optimum is the sum of the pieces' optima); no partition heuristic and no restart "
                 "then; not with a start solution file")
      ->default_value(initial.pieces);
  general.option("pieces.edges", p.piecesEdges, "no search by pieces on working graphs of fewer edges", kCount)
      ->default_value(initial.piecesEdges);
  general.option("pieces.share", p.piecesShare,
                 "no search by pieces when the largest piece holds more than this share of the working graph's edges",
                 Range{0, 1})
      ->default_value(initial.piecesShare, text(initial.piecesShare));
  general.option("pieces.reduce", p.piecesReduce,
                 "run the reduction loop on each piece before its search, with the piece's own trees and bounds")
      ->default_value(initial.piecesReduce);
  general.option("pieces.rootrestart", p.piecesRootRestart,
                 "with pieces.reduce: a piece's search stops where its root's separation runs dry once the root's "
                 "reduced costs fixed this share of the piece's edges; the piece without them goes through the "
                 "reduction loop again from the search's tree and is searched again (0: never)",
                 Range{0, 1})
      ->default_value(initial.piecesRootRestart, text(initial.piecesRootRestart));
  general.option("pieces.log", p.piecesLog,
                 "write the engine log of each piece's search (its root rounds, bounds and seconds) once the search "
                 "ends; without it a piece's search writes only its summary line")
      ->default_value(initial.piecesLog);
  general.option("backmap", p.backmap, "write a solution backmapped to the unpreprocessed input")
      ->default_value(initial.backmap);
  general.option("readsol", p.readsol, "MIP engine solution file to read");
  // Its default is whether standard output is a terminal, passed in by the constructor; like every
  // default of this set it reaches the field only when a configuration file is read, which is why
  // the constructor also sets the field itself.
  general.option("colorful-output", p.colorfulOutput,
                 "color program output, is true if output is a tty-console; configuration file only")
      ->default_value(colourDefault);
  general.option("problemtype", p.problemtype,
                 "problem type (overwrites automatic problem type detection); configuration file only")
      ->default_value(initial.problemtype);
  // This binding writes GLOBAL_LOG_LEVEL instead of a params field, and only when the file set is
  // parsed; without a file this code leaves the log level as it was.
  general.option("verbosity,v", GLOBAL_LOG_LEVEL,
                 "verbosity of logmessages, can be debug, info, warn, error, critical; configuration file only")
      ->default_value(LOG_LEVEL::Critical);

  Group cplex("Options controlling behavior of the MIP engine", s.bindings);
  cplex.option("cplex.output", p.cplexOutput, "Set MIP engine output level", Range{0, 5})->default_value(initial.cplexOutput);
  cplex.option("cplex.memory", p.cplexMemory,
               "Set a maximum for MIP engine heap memory in MiB", kCount)
      ->default_value(initial.cplexMemory);
  cplex.option("cplex.exportmodels", p.cplexExportModels, "export the MIP models (LP format)")
      ->default_value(initial.cplexExportModels);
  cplex.option("cplex.opportunistic", p.cplexOpportunistic, "use MIP engine opportunistic threading")
      ->default_value(initial.cplexOpportunistic);
  cplex.option("cplex.ticks", p.cplexTicks, "MIP engine work units per second", Range{1e-3, 1e9})
      ->default_value(initial.cplexTicks, text(initial.cplexTicks));
  cplex.option("cplex.deterministic_time", p.cplexDeterministicTime,
               "use MIP engine work units for time measurement. (locbra) will always use work units")
      ->default_value(initial.cplexDeterministicTime);
  // Binds p.threads, the field of the command line's threads. With a file and neither key given,
  // both defaults rank 0 and "threads" sorts after "cplex.threads", so initial.threads wins over
  // this 0; a file value of cplex.threads beats threads' default, and a command-line --threads
  // beats both.
  cplex.option("cplex.threads,T", p.threads,
               "set the number of MIP engine threads, set to 0 to use thread::hardware_concurrency()", Range{0, kMaxThreads})
      ->default_value(0);
  // Binds p.timelimit like the command line's timelimit, with the same ranking; "timelimit" sorts
  // after "cplex.timelimit", so among defaults timelimit's is kept.
  cplex.option("cplex.timelimit,t", p.timelimit,
               "set the MIP engine time limit in seconds, if the time runs out, the MIP engine will abort", kTimeLimit)
      ->default_value(initial.timelimit);
  cplex.option("cplex.rootalgorithm", p.cplexRootalgorithm, "set MIP engine root solving algorithm")
      ->default_value(initial.cplexRootalgorithm);
  cplex.option("cplex.nodealgorithm", p.cplexNodealgorithm, "set MIP engine node solving algorithm")
      ->default_value(initial.cplexNodealgorithm);
  cplex.option("cplex.cplexcuts", p.cplexCplexcuts, "gomory and zero half cuts (0: off, 1:auto, 2: on, 3: aggressive", Range{0, 3})
      ->default_value(initial.cplexCplexcuts);
  // An alias of the command-line key gap for the same field; "gap" sorts after "cplex.gap", so
  // gap's default wins a tie between defaults.
  cplex.option("cplex.gap", p.gap,
               "set relative optimality gap for the MIP engine, if the gap between LP bound and IP solution is "
               "smaller than this, the MIP engine will abort", kAnyNumber)
      ->default_value(initial.gap, text(initial.gap));
  cplex.option("cplex.treesize", p.cplexTreesize, "sets size of B&B tree", kCount)->default_value(initial.cplexTreesize);
  cplex.option("cplex.nodefile", p.cplexNodefile, "allow the MIP engine to store B&B tree in node file on disk")
      ->default_value(initial.cplexNodefile);

  Group mip("Options controlling behavior of the MIP engine / MIP Model", s.bindings);
  mip.option("mip.skip", p.mipSkip, "skips branch & cut, performs only heuristic processing")
      ->default_value(initial.mipSkip);
  mip.option("mip.bralearn", p.mipBralearn, "try to learn branchin priorities")->default_value(initial.mipBralearn);
  mip.option("mip.creepflow", p.mipCreepflow,
             "sets cardinality cut epsilon value in usercuts, this is added to the edge weights, set to 0 to disable "
             "this feature", Range{0, 1})
      ->default_value(initial.mipCreepflow, "1E-5");
  mip.option("mip.maxcuts", p.mipMaxcuts,
             "sets maximum iteration count for nested cuts in user, set 0 to disable cuts, -1 for unlimited cuts", kMinusOne)
      ->default_value(initial.mipMaxcuts);
  mip.option("mip.maxcuts.large", p.mipMaxcutsLarge,
             "with mip.maxcuts -1: most connectivity cuts of one user-cut separation on working graphs of at least 20000 arcs (0: unlimited)",
             kCount)
      ->default_value(initial.mipMaxcutsLarge);
  mip.option("mip.maxcutsterm", p.mipMaxcutsterm,
             "sets maximum iteration count for nested cuts in user per terminal, set 0 to disable cuts", kCount)
      ->default_value(initial.mipMaxcutsterm);
  mip.option("mip.nestedlazy", p.mipNestedlazy, "nested lazy cuts?")->default_value(initial.mipNestedlazy);
  mip.option("mip.backcuts", p.mipBackcuts, "enable/disable backcuts in the directed MIP model")
      ->default_value(initial.mipBackcuts);
  mip.option("mip.forwardcuts", p.mipForwardcuts, "enable/disable forwardcuts in the directed MIP model")
      ->default_value(initial.mipForwardcuts);
  mip.option("mip.rootslackage", p.mipRootslackage,
             "root LP solves a pooled row may stay slack before it leaves the root's LP (it returns when violated)",
             Range{1, 1000})
      ->default_value(initial.mipRootslackage);
  mip.option("mip.smallrowviolation", p.mipSmallrowviolation,
             "least violation of a separated two-node or flow-balance row at a fractional point (below 0.001: "
             "0.001)", Range{0, 1})
      ->default_value(initial.mipSmallrowviolation, "0");
  mip.option("mip.inout", p.mipInout,
             "Steiner tree arc-and-node model: share of a stabilising point (all ones at first, then halfway "
             "to each root LP point) in the point the root's connectivity rows are separated at; the LP's own "
             "point is separated when none of those rows cuts it (0: off; -1: 0.5 on Steiner tree graphs whose "
             "edges at terminals are at least 100 times as dear as the others, off elsewhere)", Range{-1, 0.95})
      ->default_value(initial.mipInout, "-1");
  mip.option("mip.cutstats", p.mipCutstats,
             "log a line per max-flow separation call: rows of each kind and the arcs of the connectivity rows")
      ->default_value(initial.mipCutstats);
  mip.option("mip.component", p.mipComponent, "enable connected component for lazycuts")
      ->default_value(initial.mipComponent);
  mip.option("mip.heuristic", p.mipHeuristic, "enable/disable heuristic callback and heuristic MIPstart")
      ->default_value(initial.mipHeuristic);
  mip.option("mip.branching", p.mipBranching, "branching strategy: [node], [degree], [LP] y(S)=0")
      ->default_value(initial.mipBranching);
  mip.option("mip.mostviolated", p.mipMostviolated, "search for most violated cut in flow?")
      ->default_value(initial.mipMostviolated);
  mip.option("mip.separateflow", p.mipSeparateflow, "separate flow conversation constraints [0=no][1=yes][2=do not use]", Range{0, 2})
      ->default_value(initial.mipSeparateflow);
  mip.option("mip.separategsec", p.mipSeparategsec, "separate two-node-gsec [0=no][1=yes][2=do not use]", Range{0, 2})
      ->default_value(initial.mipSeparategsec);
  mip.option("mip.separategsec.modelarcs", p.mipSeparategsecModelarcs,
             "Steiner tree graphs whose two-node rows are separated (mip.separategsec 1) while the dual ascent's cuts "
             "are model rows: on a sparse working graph of at most this many arcs the two-node rows are model rows "
             "of every LP instead (0: never; -1: 80000 on graphs the presets separate them on, 0 elsewhere)", kMinusOne)
      ->default_value(initial.mipSeparategsecModelarcs);
  mip.option("mip.separatecycle", p.mipSeparatecycle, "separate two cycle constraints [0=no][1=yes][2=do not use]", Range{0, 2})
      ->default_value(initial.mipSeparatecycle);
  mip.option("mip.usercuts", p.mipUsercuts, "user cuts?")->default_value(initial.mipUsercuts);
  mip.option("mip.rootinterior", p.mipRootinterior,
             "pivots of a warm root dual re-solve after which root cut rounds separate at interior points of the LP's optimal face (0 or -1: off; not for prize-collecting instances)", kMinusOne)
      ->default_value(initial.mipRootinterior);
  mip.option("mip.rootinterior.ratio", p.mipRootinteriorRatio,
             "most wall seconds of a root barrier round, as a multiple of the last warm dual re-solve's, until one has found its point (later ones have no limit); one that needs more ends the root's interior rounds (inf: no limit)",
             Range{0.0, std::numeric_limits<double>::infinity()})
      ->default_value(initial.mipRootinteriorRatio, text(initial.mipRootinteriorRatio));
  mip.option("mip.rootinterior.maxrows", p.mipRootinteriorMaxrows,
             "no root interior rounds on a root LP of more rows than this (its barrier solves cost several re-solves); 0: no limit",
             kCount)
      ->default_value(initial.mipRootinteriorMaxrows);
  mip.option("mip.nodefixing", p.mipNodefixing,
             "reduced-cost fixing below the root: a node that branches fixes for its subtree the binaries its last LP's "
             "reduced costs keep at their bound against the incumbent (0: only the root fixes)")
      ->default_value(initial.mipNodefixing);
  mip.option("mip.rootinterior.iterations", p.mipRootinteriorIterations,
             "barrier iterations after which a root interior round stops and separates at the point it reached (its prices still bound the root); 0: the barrier runs to the LP's optimum",
             Range{0, 999})
      ->default_value(initial.mipRootinteriorIterations);
  mip.option("mip.rootinterior.godense", p.mipRootinteriorGodense,
             "share of dense columns past which a root interior round's Cholesky factorization turns dense (CLP's barrier: 0.7; a later switch makes the rounds on large grids cheaper); 0: CLP's barrier as it is",
             Range{0.0, 1.0})
      ->default_value(initial.mipRootinteriorGodense, text(initial.mipRootinteriorGodense));
  mip.option("mip.carryweights", p.mipCarryweights,
             "the dual simplex keeps its exact steepest-edge pricing weights when cut rows enter or leave an LP (new rows get theirs by one backward solve each) instead of computing all of them afresh, one backward solve per row (0: afresh)")
      ->default_value(initial.mipCarryweights);
  mip.option("mip.cutup", p.mipCutup, "cutup for testing purposes", kFinite)->default_value(initial.mipCutup, text(initial.mipCutup));
  mip.option("mip.separation.threshold", p.mipSeparationThreshold, "separation threshold for cuts in user", Range{0, 1})
      ->default_value(initial.mipSeparationThreshold, text(initial.mipSeparationThreshold));
  mip.option("mip.separation.tailoff", p.mipSeparationTailoff, "if lb/lbOld-1<param? skip separation", Range{0, 1})
      ->default_value(initial.mipSeparationTailoff, text(initial.mipSeparationTailoff));
  mip.option("mip.separation.tailoffcnt", p.mipSeparationTailoffcnt, "skip separation after n times tailing off activated", kCount)
      ->default_value(initial.mipSeparationTailoffcnt);
  mip.option("mip.separation.tailoffgap", p.mipSeparationTailoffgap,
             "with the tail-off rule on, a root round whose LP value closes at least this share of what is left "
             "between the last value and the incumbent (less a unit with integral weights) counts as progress "
             "(0: off; the preset sets 0.05 on dense unrooted prize-collecting instances)",
             Range{0, 1})
      ->default_value(initial.mipSeparationTailoffgap, text(initial.mipSeparationTailoffgap));
  mip.option("mip.separation.tailoffnear", p.mipSeparationTailoffnear,
             "with the tail-off rule on and integral weights, a root whose rounded bound is one unit below the "
             "incumbent and whose LP values, extrapolated geometrically, stay at or below that bound separates at "
             "most this many more rounds without the bound rising (0: off; -1: the preset's choice, 3 on dense "
             "unrooted prize-collecting instances, else off)",
             kMinusOne)
      ->default_value(initial.mipSeparationTailoffnear);
  mip.option("mip.nodecuts", p.mipNodecuts,
             "separate user cuts below the root too: at every node whose depth is a multiple of n (0: root only; "
             "-1: the preset's choice, 1 on uniform prize-collecting instances of 500 nodes or more with prizes on "
             "fewer than a quarter of them, else every fourth depth when the tail-off rule stopped the root's cut "
             "loop)", kMinusOne)
      ->default_value(initial.mipNodecuts);
  mip.option("mip.nodecuts.tailoff", p.mipNodecutsTailoff,
             "below the root a node stops separating once its LP value rose by less than this share of the value "
             "since its previous round (-1: the preset's choice, 1e-3 on Steiner tree graphs whose edges at "
             "terminals weigh 1.5 to 2.5 times the others on average, else 1e-4)", Range{-1, 1})
      ->default_value(initial.mipNodecutsTailoff, "-1");
  mip.option("terminaldp", p.terminaldp,
             "solve STP instances with at most n terminals after the reductions by the dynamic program over "
             "terminal subsets when its estimated time is short (0: never)", kCount)
      ->default_value(initial.terminaldp);
  mip.option("mip.supportsearch", p.mipSupportsearch,
             "with the LP-guided heuristic on Steiner tree searches at one thread, an exact search on the "
             "sub-instance of the LP point's support and the best tree (0: off; 1: from the run's second second "
             "on, within a tenth of the run's time; 2: with every run of the heuristic)", Range{0, 2})
      ->default_value(initial.mipSupportsearch);
  mip.option("mip.supportsearch.cap", p.mipSupportsearchCap,
             "the support search takes at most this many of the LP point's nodes per node of the best tree, those "
             "of the largest values (interior points give every node a value; 0: every node above zero)",
             Range{0, 1e6})
      ->default_value(initial.mipSupportsearchCap);
  mip.option("start.recombine", p.startRecombine,
             "on Steiner tree graphs at one thread, this many start trees on randomly stretched weights, and an "
             "exact search on the graph their lightest ones span, before the LP (0: off)", Range{0, 1000})
      ->default_value(initial.startRecombine);
  mip.option("start.recombine.width", p.startRecombineWidth,
             "the lightest trees whose nodes span the exact search of start.recombine", Range{2, 100})
      ->default_value(initial.startRecombineWidth);
  mip.option("start.recombine.nodes", p.startRecombineNodes,
             "start.recombine only on working graphs of at least this many nodes", Range{0, kIntMax})
      ->default_value(initial.startRecombineNodes);
  mip.option("start.recombine.degree", p.startRecombineDegree,
             "start.recombine only on working graphs of at most this many edges a node (0: any)", Range{0, 1e9})
      ->default_value(initial.startRecombineDegree);
  mip.option("mip.heurshare", p.mipHeurshare,
             "on Steiner tree searches with a gap, extra LP-guided starts from perturbed weights whenever the "
             "heuristic handler has spent less than this share of the search's time (0: off)", Range{0, 1})
      ->default_value(initial.mipHeurshare);
  mip.option("terminaldp.pruned", p.terminaldpPruned,
             "solve STP instances with up to n terminals after the reductions that the plain dynamic program "
             "(`terminaldp`, not 0) leaves by the dynamic program over terminal subsets that keeps only what can "
             "beat a heuristic tree, within a share of the time limit (0: never)", kCount)
      ->default_value(initial.terminaldpPruned);
  mip.option("terminaldp.pruned.nodes", p.terminaldpPrunedNodes,
             "the least nodes of the working graph after the reductions on which the pruned dynamic program "
             "(`terminaldp.pruned`) runs", kCount)
      ->default_value(initial.terminaldpPrunedNodes);
  mip.option("terminaldp.pruned.few", p.terminaldpPrunedFew,
             "the most terminals for the pruned dynamic program (`terminaldp.pruned`, not 0) on working graphs "
             "whose terminals are under 2 % of the nodes, when more than `terminaldp.pruned`", kCount)
      ->default_value(initial.terminaldpPrunedFew);
  mip.option("terminaldp.pruned.arcs", p.terminaldpPrunedArcs,
             "the most arcs a node (on average) of the working graph after the reductions on which the pruned "
             "dynamic program (`terminaldp.pruned`) runs (0: any)", Range{0, 1e9})
      ->default_value(initial.terminaldpPrunedArcs, text(initial.terminaldpPrunedArcs));
  mip.option("terminaldp.pruned.dear", p.terminaldpPrunedDear,
             "the pruned dynamic program (`terminaldp.pruned`) does not run on Steiner tree working graphs whose "
             "arcs at terminals weigh on average at least this many times as much as the others (0: on any)",
             Range{0, 1e300})
      ->default_value(initial.terminaldpPrunedDear, text(initial.terminaldpPrunedDear));
  mip.option("mip.symmetry", p.mipSymmetry,
             "node-only model of a symmetric instance: rows that keep, of trees mapped onto each other by the "
             "instance's automorphisms, only one")
      ->default_value(initial.mipSymmetry);
  mip.option("mip.deferrows", p.mipDeferrows,
             "model rows that enter an LP only when its point violates them: -1 none, 1 the two-node rows, 2 also the flow-balance "
             "rows; 0: 2 on rooted prize-collecting instances, large sparse Steiner tree instances and Steiner tree "
             "instances of at least 60000 arcs, none otherwise", Range{-1, 2})
      ->default_value(initial.mipDeferrows);
  mip.option("mip.dacuts.leave", p.mipDacutsLeave,
             "Steiner tree arc-and-node model with the dual ascent's rows in the model: 1 they start in the root LP "
             "and leave an LP once slack as long as a pooled row may (coming back when violated), 0 they stay; -1: "
             "1 on group-like graphs (edges at terminals at least 100 times as dear as the others), 0 otherwise",
             Range{-1, 1})
      ->default_value(initial.mipDacutsLeave);
  mip.option("mip.dacuts.dense", p.mipDacutsDense,
             "Steiner tree arc-and-node model with the dual ascent's rows in the model: those of more arcs than "
             "this enter an LP only when its point violates them (and may leave it again while slack); 0: every "
             "one starts in the root LP; -1: 50 on large sparse Steiner tree graphs of few terminals (those whose "
             "two-node rows are separated), 0 otherwise", Range{-1, kIntMax})
      ->default_value(initial.mipDacutsDense);
  mip.option("mip.modelrows.leave", p.mipModelrowsLeave,
             "arc-and-node model: 1 the flow-balance and two-node rows that are not deferred start in the LPs and "
             "leave an LP once slack as long as a pooled row may (coming back when violated), 0 they stay",
             Range{0, 1})
      ->default_value(initial.mipModelrowsLeave);
  mip.option("mip.deferrows.ascent", p.mipDeferrowsAscent,
             "Steiner tree arc-and-node model with deferred two-node rows: those of the edges both of whose arcs "
             "the dual ascent left at a reduced cost of at most this share of the gap between the incumbent and "
             "the ascent's bound stay in every LP all the same (inf: every one; negative: none)",
             Range{-1, std::numeric_limits<double>::infinity()})
      ->default_value(initial.mipDeferrowsAscent, text(initial.mipDeferrowsAscent));
  mip.option("mip.rootpathfix", p.mipRootpathfix,
             "Steiner tree arc-and-node model: after every root LP, the bound tests with paths on the LP's reduced costs "
             "(an arc's own plus its head's node column) fix at 0 the arcs and nodes of no tree better than the "
             "incumbent, again with the root's last LP at every better incumbent: 0 off, 1 on working graphs of at "
             "least 2000 arcs once the LP's bound passes the dual ascent's, 2 on every graph and at every bound",
             Range{0, 2})
      ->default_value(initial.mipRootpathfix);
  // Same key and type as on the command line, so the command-line binding and its range stay in
  // force.
  mip.option("ymodel", p.ymodel, "use ILP model with only node variables", Range{0, 1})->default_value(initial.ymodel)->implicit_value(1);
  mip.option("mip.cutpool", p.mipCutpool, "use cutpool?")->default_value(initial.mipCutpool);
  mip.option("mip.solpool", p.mipSolpool, "use solution pool?")->default_value(initial.mipSolpool);
  mip.option("mip.addallcuts", p.mipAddallcuts, "add all possible cuts in our separation?")
      ->default_value(initial.mipAddallcuts);
  mip.option("mip.heurcbfreq", p.mipHeurcbfreq, "execute heuristic callback only in each nth node", Range{0, 1e6})
      ->default_value(initial.mipHeurcbfreq);
  mip.option("mip.heurcbfreqinc", p.mipHeurcbfreqinc,
             "increase heuristic callback frequency after each 1000th node in the B&B tree", Range{0, 1e4})
      ->default_value(initial.mipHeurcbfreqinc);
  mip.option("mip.rootheurcbfreq", p.mipRootheurcbfreq,
             "execute heuristic callback only in the root node after reach nth separation iteration", kCount)
      ->default_value(initial.mipRootheurcbfreq);
  mip.option("mip.supporttrees", p.mipSupporttrees,
             "prize-collecting heuristic handler: also span the LP point's node sets above its fractional values")
      ->default_value(initial.mipSupporttrees);

  Group pcstp("Options controlling behavior of Prize Collecting MIP Model", s.bindings);
  pcstp.option("pcstp.realterminals", p.pcstpRealterminals, "only consider real terminals wrt to edge cost?")
      ->default_value(initial.pcstpRealterminals);
  pcstp.option("pcstp.separation.perturbe", p.pcstpSeparationPerturbe, "perturbe rhs of cuts for pcstp?")
      ->default_value(initial.pcstpSeparationPerturbe);
  pcstp.option("pcstp.nosingletermsol", p.pcstpNosingletermsol,
               "disable single terminal solution with explicit constraint?")
      ->default_value(initial.pcstpNosingletermsol);
  pcstp.option("pcstp.separateroota", p.pcstpSeparateroota, "separate root asymmetry constrains")
      ->default_value(initial.pcstpSeparateroota);
  pcstp.option("pcstp.rootAsym", p.pcstpRootAsym, "separate root asymmetry constrains")
      ->default_value(initial.pcstpRootAsym);
  pcstp.option("pcstp.greateronecut", p.pcstpGreateronecut, ">=1 cut if possible due to revenue")
      ->default_value(initial.pcstpGreateronecut);
  pcstp.option("pcstp.startrecomb", p.pcstpStartrecomb, "use recombine for starting heuristic")
      ->default_value(initial.pcstpStartrecomb);
  pcstp.option("pcstp.tiewalk", p.pcstpTiewalk,
               "prize-collecting start trees: steps of the walk over equal-cost trees from the best tree so far (0: none, -1: automatic, 80 a node up to 20000 and up to 20 million over the arcs at the tree's nodes on uniform weights; a positive value: that many on every prize-collecting graph)",
               kMinusOne)
      ->default_value(initial.pcstpTiewalk);
  pcstp.option("pcstp.lpwalk", p.pcstpLpwalk,
               "prize-collecting heuristic handler: with each run of the LP-guided heuristics, a walk over equal-cost trees from the best tree at hand, its moves drawn towards the LP point's node values; its least steps (0: no walk, -1: automatic, one a node up to 1000 on uniform weights, none on others), beyond them as many as half the time since the last walk allows (a tenth below the root), at most 40000",
               kMinusOne)
      ->default_value(initial.pcstpLpwalk);
  pcstp.option("pcstp.startsearches", p.pcstpStartsearches,
               "prize-collecting start trees on weights that are not uniform: of the five constructions a root, the local searches improve the k lightest of distinct values (0: every one, as on uniform weights)",
               kCount)
      ->default_value(initial.pcstpStartsearches);
  pcstp.option("startreduce", p.startreduce, "use reductions after starting heuristics")
      ->default_value(initial.startreduce);
  pcstp.option("pcstp.mostviolated", p.pcstpMostviolated,
               "search for most violated cut? [none], if not [violated] (flow >= y_i), [all]")
      ->default_value(initial.pcstpMostviolated);

  Group dual("Dual Ascent Options", s.bindings);
  dual.option("roots,r", p.roots, "number of root nodes to try", kPositive)->default_value(initial.roots);
  dual.option("mip.dacuts", p.mipDacuts, "use dual ascent cuts in B&C")->default_value(initial.mipDacuts);
  dual.option("mip.ls", p.mipLs, "use local search in B&C")->default_value(initial.mipLs);
  dual.option("mip.bncSL", p.mipBncSL, "solution limit for B&C", kCount)->default_value(initial.mipBncSL);
  dual.option("pcstp.da", p.pcstpDa, "apply a dual ascent variant to PCSTP (1,2,3)", Range{0, 3})->default_value(initial.pcstpDa);
  dual.option("mip.da", p.mipDa, "allows to skip dual ascent prior to B&C for the STP")->default_value(initial.mipDa);
  dual.option("presets.incidence", p.presetsIncidence,
              "the exact preset leaves the dual ascent's rows out of the search on Steiner tree graphs whose "
              "edges at terminals weigh 1.5 to 2.5 times the others on average, and there a node below the root "
              "stops its cut rounds below a gain of 0.1 % (mip.nodecuts.tailoff)")
      ->default_value(initial.presetsIncidence);
  dual.option("rootresolve", p.rootresolve, "number of resolves at root node", Range{0, 1000})->default_value(initial.rootresolve);
  dual.option("bncopt", p.bncopt, "focus the MIP engine on optimality")->default_value(initial.bncopt);
  dual.option("da.boundreductions", p.daBoundreductions, "execute bound-based reductions")
      ->default_value(initial.daBoundreductions);
  dual.option("da.guided", p.daGuided, "use guided dual ascent?", Range{0, 1})->default_value(initial.daGuided);
  dual.option("mip.heurstart", p.mipHeurstart, "use heuristic solution as MIPstart")->default_value(initial.mipHeurstart);
  dual.option("filter", p.filter,
              "chose parameters automatically based on instance metrics - may overwrite other settings (1) - exact "
              "B&C, (2) - heuristic setting", Range{0, 2})
      ->default_value(initial.filter);
  dual.option("mip.heuristicroots", p.mipHeuristicroots, "number of random roots used in primal heuristic", kPositive)
      ->default_value(initial.mipHeuristicroots);
  dual.option("da.cutpool", p.daCutpool, "add dual ascent cut in cutpool?")->default_value(initial.daCutpool);
  dual.option("da.fastcuts", p.daFastcuts, "set x=1 for cut after adding it")->default_value(initial.daFastcuts);
  dual.option("da.startbasis", p.daStartbasis,
              "start the root LP from the dual ascent's basis where its cuts are model rows: 0 never, 1 yes, 2 yes and "
              "the cuts are model rows also where the automatic settings would pool them (terminal ratio below 0.01)",
              Range{0, 2})
      ->default_value(initial.daStartbasis);
  dual.option("da.fast", p.daFast, "use faster dual ascent implementation")->default_value(initial.daFast);

  Group math("Advanced Math Heuristic Options", s.bindings);
  math.option("locbra", p.locbra, "local branching")->default_value(initial.locbra);
  // The bool meaning of localbranching; the type of the value stored under the key decides which
  // binding a run uses.
  math.option("localbranching", p.localbranching, "use local branching")->default_value(initial.localbranching);
  math.option("localbranching.time", p.locbraTime, "available time in seconds for local branching", kMinusOne)
      ->default_value(initial.locbraTime);
  math.option("setcover.time", p.stTime, "available time for set-covering heuristic", kMinusOne)->default_value(initial.stTime);
  math.option("locbra.iterations", p.locbraIterations, "local branching iterations", kCount)
      ->default_value(initial.locbraIterations);
  // Three keys reach locbraTime: the command line's localbranching and the file's
  // localbranching.time and locbra.time. If the file gives both, both rank 1 and "locbra.time"
  // sorts after "localbranching.time" ('b' after 'a' at the fourth byte), so locbra.time's value
  // is kept; a command-line --localbranching beats both.
  math.option("locbra.time", p.locbraTime, "set timelimit for the whole local branching procedure", kMinusOne)
      ->default_value(initial.locbraTime);
  math.option("locbra.type", p.locbraType, "constraint on: 0: zeros, 1: ones, 2: both", Range{0, 2})->default_value(initial.locbraType);
  math.option("locbra.ptype", p.locbraPtype, "perturbation type for restarts - 0: vns, 1: random", Range{0, 2})
      ->default_value(initial.locbraPtype);
  math.option("locbra.badn", p.locbraBadn, "set constraints on neighborhoods, where optimal solution can not be")
      ->default_value(initial.locbraBadn);
  math.option("locbra.k", p.locbraK, "local branching radius", Range{1, 1e6})->default_value(initial.locbraK);
  math.option("locbra.restarts", p.locbraRestarts, "local branching restarts", kCount)->default_value(initial.locbraRestarts);
  math.option("locbra.k.inc", p.locbraKInc, "local branching radius increase", Range{0, 1e6})->default_value(initial.locbraKInc);
  math.option("locbra.limit.k", p.locbraLimitK, "local branching radius limit", Range{0, kIntMax})->default_value(initial.locbraLimitK);
  math.option("locbra.limit.sol", p.locbraLimitSol, "mip sollimit for one local branching iteration", Range{1, kIntMax})
      ->default_value(initial.locbraLimitSol);
  math.option("locbra.limit.node", p.locbraLimitNode, "mip nodelimit for one localbranching iteration", Range{0, kIntMax})
      ->default_value(initial.locbraLimitNode);
  math.option("locbra.limit.time", p.locbraLimitTime, "mip timelimit for one localbranching iteration", Range{0, kIntMax})
      ->default_value(initial.locbraLimitTime);
  // The option default differs from the field's initial 0.9: runs that read a configuration
  // file without this key use 0.5.
  math.option("locbra.separation", p.locbraSeparation, "seperation threshold for local branching", Range{0, 1})
      ->default_value(0.5, "0.5");
  // Without a default this key enters the map only when the file gives it; otherwise
  // locbraRecombine keeps the value the Parameters constructor gave it, and the same holds for
  // locbra.reduce below.
  math.option("locbra.recombine", p.locbraRecombine, "number of restarts after which recombination is done - 0: off", kMinusOne);
  math.option("locbra.reduce", p.locbraReduce,
              "execute dual ascent bound-based reductions in between locbra iterations");
  math.option("recombine", p.recombine, "builds union graph from best solutions and applies B&C")
      ->default_value(initial.recombine);
  math.option("recombine.type", p.recombineType, "recombination type: edge union - 0, induced subgraph - 1", Range{0, 1})
      ->default_value(initial.recombineType);
  math.option("recombine.sol", p.recombineSol,
              "recombination solution set: best locbra solutions of each iteration - 0, whole sol pool - 1", Range{0, 1})
      ->default_value(initial.recombineSol);
  math.option("recombine.limit.time", p.recombineLimitTime, "time limit for recombination", kCount)
      ->default_value(initial.recombineLimitTime);
  math.option("recombine.limit.sol", p.recombineLimitSol, "solution limit for recombination", kCount)
      ->default_value(initial.recombineLimitSol);
  math.option("woffset", p.woffset, "weight offset for primal heurstics", Range{-1, 1e6})
      ->default_value(initial.woffset, text(initial.woffset));
  math.option("wscheme", p.wscheme, "weight scheme for primal heurstics", Range{-1, 1})->default_value(initial.wscheme);
  math.option("primaldualinit", p.primaldualinit, "use primal dual heuristics + reductions for initialization")
      ->default_value(initial.primaldualinit);
  math.option("keepaux", p.keepaux, "apply all subsequent methods to auxillary graph")->default_value(initial.keepaux);
  math.option("noaux", p.noaux, "don't use auxiliary graph")->default_value(initial.noaux);
  math.option("nocplexcuts", p.nocplexcuts, "use no MIP engine cuts at all")->default_value(initial.nocplexcuts);
  math.option("ls.iterations", p.lsIterations, "number of allowed local search iterations", kCount)
      ->default_value(initial.lsIterations);
  math.option("ls.allowequalexchange", p.lsAllowequalexchange, "allow equal exchanges for local search")
      ->default_value(initial.lsAllowequalexchange);

  Group search("Options controlling behavior of Local Search", s.bindings);
  search.option("ls.keypath", p.lsKeypath, "do keypath exchange")->default_value(initial.lsKeypath);
  search.option("ls.keynode", p.lsKeynode, "do keynode removal")->default_value(initial.lsKeynode);
  search.option("ls.dtreenodeins", p.lsDtreenodeins,
                "do node insertion using dtrees (slow for graphs with many edges and few nodes)")
      ->default_value(initial.lsDtreenodeins);
  search.option("ls.mstnodeinsrem", p.lsMstnodeinsrem,
                "node insertion and removal neighborhood (faster for graphs with many edges and few nodes)")
      ->default_value(initial.lsMstnodeinsrem);

  Group st("Options controlling st sovler", s.bindings);
  st.option("st.mode", p.stMode, "sets mode for the external steiner code (6 -- cft)", Range{-1, 6})->default_value(initial.stMode);
  // The bool meaning of setcover; its int meaning is the command-line budget for stTime.
  st.option("setcover", p.setcover, "use set-covering heuristic")->default_value(initial.setcover);
  // stTime is reached by setcover on the command line and by setcover.time and st.time in the
  // file; between two file values "st.time" sorts last and is kept.
  st.option("st.time", p.stTime, "sets timelimit for st implementation", kMinusOne)->default_value(initial.stTime);
  st.option("st.iterations", p.stIterations, "sets iteration limit for st", kPositive)->default_value(initial.stIterations);
  st.option("st.perturb", p.stPerturb, "perturbs based on best found solution")->default_value(initial.stPerturb);

  Group pch("Partition-based heuristic (PCH) options", s.bindings);
  pch.option("partitions,k", p.partitions, "number of partitions for PCH", kPositive)->default_value(initial.partitions);
  pch.option("imbalance,d", p.imbalance, "partition imbalance parameter for PCH, ensures |v_i| <= d*|v|/k", Range{1, 1e6})
      ->default_value(initial.imbalance, text(initial.imbalance));
  pch.option("guidingSol,G", p.imbalance, "enables guiding solution for PCH", Range{1, 1e6})
      ->default_value(initial.imbalance, text(initial.imbalance));
  pch.option("pch", p.pch, "enable partition-based construction heuristic")->default_value(initial.pch);
  pch.option("pch.time", p.pchTime, "time limit for each partition in pch", kCount)->default_value(initial.pchTime);

  // --help-all prints this set, groups in this order.
  s.full.add(general.description)
      .add(cplex.description)
      .add(mip.description)
      .add(pcstp.description)
      .add(dual.description)
      .add(math.description)
      .add(search.description)
      .add(st.description)
      .add(pch.description);
}

// Writes every field from the stored values: per field, a command-line value beats a file value,
// which beats a default; equal ranks go to the key that is last in byte order.
void assignFields(po::variables_map const& vm, std::set<std::string> const& fromCommandLine, Bindings const& bindings)
{
  // The best value seen so far for one field; rank -1 means none yet, so the first stored value
  // always replaces it.
  struct Choice {
    int rank = -1;
    const Binding* binding = nullptr;
    const boost::any* value = nullptr;
  };
  // Keyed by field address, so all keys bound to one field share one Choice.
  std::map<const void*, Choice> chosen;
  // Fields in the order their first key appears in the map (byte order of keys), which is the
  // order they are written.
  std::vector<const void*> order;
  for (auto const& [key, stored] : vm) {
    // A key Boost holds without a value has nothing to assign.
    if (stored.empty()) continue;
    auto found = bindings.find(key);
    // Keys without a binding, such as help, version and help-all, are skipped.
    if (found == bindings.end()) continue;
    const Binding* binding = nullptr;
    // With two bindings, as for localbranching, the one whose type equals the stored value's is
    // used; Boost stored an int when the command-line set parsed the key and a bool when the file
    // did.
    for (Binding const& b : found->second)
      if (b.type == std::type_index(stored.value().type())) binding = &b;
    if (binding == nullptr) continue;
    // A key given on the command line ranks 2 even when the file names it too, because store left
    // the command-line value in place; a file value ranks 1 and a default 0.
    int rank = stored.defaulted() ? 0 : (fromCommandLine.count(key) ? 2 : 1);
    auto [it, added] = chosen.try_emplace(binding->field);
    if (added) order.push_back(binding->field);
    // An equal rank replaces the earlier key: the map iterates keys in byte order, so among equals
    // the last key wins.
    if (rank >= it->second.rank) it->second = Choice{rank, binding, &stored.value()};
  }
  // Each field is written once, after all keys are weighed, so no field is written and then
  // overwritten.
  for (const void* field : order) {
    Choice const& c = chosen[field];
    c.binding->assign(*c.value);
  }
}

// The configuration file's text, read line by line with the same limit as instance lines, so
// a file without line breaks (/dev/zero) is refused instead of read until memory runs out.
std::string readConfiguration(std::istream& file, const char* path)
{
  // A line may hold 1023 characters; the 1024th, not counting the line break, makes the read fail
  // with the file name and line number.
  constexpr std::size_t kMaxLineLength = 1023;
  std::string text;
  std::string line;
  int number = 0;
  // Bytes are taken straight from the stream buffer one at a time; sbumpc returns eof at the end
  // instead of setting stream flags.
  std::streambuf* source = file.rdbuf();
  for (;;) {
    line.clear();
    auto c = source->sbumpc();
    // End of input at the start of a line ends the text, so an empty file gives an empty text.
    if (c == std::char_traits<char>::eof()) break;
    // Counts from 1, the line number the error message names.
    ++number;
    while (c != std::char_traits<char>::eof() && c != '\n') {
      line.push_back(static_cast<char>(c));
      if (line.size() > kMaxLineLength) {
        throw po::error("Line too long in configuration file " + std::string(path) + " line " +
                        std::to_string(number));
      }
      c = source->sbumpc();
    }
    // Every line, the last one too even without a break in the file, is returned ending in '\n',
    // ready for Boost's configuration parser through an istringstream.
    text += line;
    text += '\n';
  }
  return text;
}

// The text each option was given with, per source (the last one when given twice); an
// option standing alone has none.
using GivenTexts = std::map<std::string, std::string>;

GivenTexts givenTexts(po::parsed_options const& parsed)
{
  GivenTexts texts;
  // Options given without text are skipped; front is the first token, and a later occurrence of
  // the same key replaces the text of an earlier one.
  for (po::option const& o : parsed.options)
    if (!o.value.empty()) texts[o.string_key] = o.value.front();
  return texts;
}

// Values outside an option's range are option errors (one line, exit 2), never silently used.
// The message quotes the value as given (an unsigned option converts "-1" to a huge number) and
// names the option as its source does: "--key" on the command line, "key" in the file.
void checkRanges(po::variables_map const& vm, Bindings const& bindings, std::set<std::string> const& fromCommandLine,
                 GivenTexts const& commandLineTexts, GivenTexts const& fileTexts)
{
  // Runs before assignFields, so a refused value leaves every field unwritten; defaults are
  // checked like given values.
  for (auto const& [key, stored] : vm) {
    if (stored.empty()) continue;
    auto found = bindings.find(key);
    if (found == bindings.end()) continue;
    for (Binding const& b : found->second) {
      // Bindings without a range, and the binding of a key's other meaning (another type), are not
      // tested.
      if (!b.range || b.type != std::type_index(stored.value().type())) continue;
      const double value = b.number(stored.value());
      // NaN fails both comparisons, so it is refused even by kAnyNumber, while infinity passes
      // only ranges that reach it.
      if (value >= b.range->low && value <= b.range->high) continue;
      const bool commandLine = fromCommandLine.count(key) > 0;
      // A key given on the command line is quoted from the command line's text even if the file
      // repeats it, matching the value vm holds.
      GivenTexts const& texts = commandLine ? commandLineTexts : fileTexts;
      auto given = texts.find(key);
      // A defaulted value has no given text and is written by numberText. Example: `--gap nan`
      // yields "the argument ('nan') for option '--gap' is invalid: it must be a number"; from the
      // file, `cplex.output = 9` names 'cplex.output' without dashes.
      const std::string shown = given != texts.end() ? given->second : numberText(value);
      throw po::error("the argument ('" + shown + "') for option '" + (commandLine ? "--" : "") + key +
                      "' is invalid: " + b.rule);
    }
  }
}

// What the ranges of single keys cannot say: a budget is -1 (off) or at most the total time
// limit, whichever key set either of them. `gap` outside 0..1 stays clamped (after this).
void checkValues()
{
  // The messages always name the command-line keys localbranching and setcover, whichever alias
  // set the budget.
  auto refuse = [](const char* option, const std::string& value, const char* rule) {
    throw po::error(std::string("the argument ('") + value + "') for option '--" + option + "' is invalid: " + rule);
  };
  // Reads params after assignFields, so the budgets and the time limit are the values each field
  // ended with.
  for (const auto& [option, budget] : {std::pair<const char*, int>{"localbranching", params.locbraTime},
                                       std::pair<const char*, int>{"setcover", params.stTime}}) {
    // With timelimit 60: -1, 0 and 60 pass and 61 is refused; values below -1 were already refused
    // by kMinusOne in checkRanges.
    if (budget < -1 || budget > params.timelimit)
      refuse(option, std::to_string(budget), "it must be -1 or from 0 to the time limit");
  }
}

// `--seed`, `--ymodel` and `--heuristic` may stand alone. Boost would take the next word as
// their value even when it is the instance file (`--seed b01.stp`). Here the next word is
// their value only when it is one (a whole number; for `--heuristic` a bool word), joined as
// `--key=value`; otherwise the option gets its implicit value written out, and the next word
// stays what it is. A unique prefix (`--see`) counts as the option; after "--" nothing changes.
struct StandAlone {
  // The long name Boost reports for the matched word.
  const char* key;
  // The text written as the value when the next word is not one.
  const char* implicit;
  // Picks the bool-word pattern instead of the whole-number one.
  bool boolean;
};
// The three command-line options declared with an implicit value.
constexpr StandAlone kStandAlone[] = {{"seed", "-1", false}, {"ymodel", "1", false}, {"heuristic", "true", true}};

bool isValueOf(StandAlone const& option, std::string const& word)
{
  // Compiled once. Whole numbers such as 7, -1 and +3 match; 1.5, 1e3 and b01.stp do not, since
  // regex_match needs the whole word to match.
  static const std::regex wholeNumber("[+-]?[0-9]+");
  // Matched regardless of case, so TRUE and Off count as values.
  static const std::regex boolWord("true|false|yes|no|on|off|1|0", std::regex::icase);
  return std::regex_match(word, option.boolean ? boolWord : wholeNumber);
}

std::vector<std::string> joinStandAloneValues(int argc, char const** argv, po::options_description const& set)
{
  // words[0] is the program name; it is copied through and never treated as an option.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // From the first "--" on, the words, that one included, are copied unchanged for Boost.
    if (i > 0 && word == "--") {
      out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i), words.end());
      break;
    }
    const po::option_description* described = nullptr;
    // Only "--name" words without '=' can be a stand-alone option; "--seed=5", short forms and
    // bare words pass as they are, and "--" alone fails the size test.
    if (i > 0 && word.size() > 2 && word.compare(0, 2, "--") == 0 && word.find('=') == std::string::npos) {
      try {
        // The second argument allows unique prefixes, so "--see" finds seed.
        described = set.find_nothrow(word.substr(2), true);
      } catch (po::error const&) {
        described = nullptr;  // ambiguous: Boost reports it
      }
    }
    const StandAlone* option = nullptr;
    // The matched option's long name decides; a match of any other option, help included, leaves
    // option null.
    for (StandAlone const& candidate : kStandAlone)
      if (described != nullptr && described->long_name() == candidate.key) option = &candidate;
    if (option == nullptr) {
      out.push_back(word);
    } else if (i + 1 < words.size() && isValueOf(*option, words[i + 1])) {
      // Example: `prog --seed b01.stp` becomes `prog --seed=-1 b01.stp`, `prog --see 7 b01.stp`
      // becomes `prog --seed=7 b01.stp`, and `prog --heuristic no` becomes `prog --heuristic=no`;
      // the key is written in full and ++i consumes the value word.
      out.push_back(std::string("--") + option->key + "=" + words[++i]);
    } else {
      // Also taken when the option is the last word: `prog b01.stp --ymodel` gives --ymodel=1.
      out.push_back(std::string("--") + option->key + "=" + option->implicit);
    }
  }
  return out;
}

}  // namespace

ProgramOptions::ProgramOptions(int argc, char const** argv)
{
  OptionSets sets;
  // isatty on descriptor 1, standard output, gives the colour default.
  const bool colour = ::isatty(1) == 1;
  // The command-line set is declared first, so its bindings and ranges are the ones kept for keys
  // declared in both sets.
  declareCommandLine(sets, params);
  declareFull(sets, params, colour);
  // Set here too because the file set's default for colorful-output reaches params only when a
  // configuration file is parsed.
  params.colorfulOutput = colour;

  try {
    po::variables_map vm;
    const std::vector<std::string> words = joinStandAloneValues(argc, argv, sets.commandLineAll);
    // Boost's parser gets the words after the program name; with argc 0 the list is empty.
    const std::vector<std::string> arguments(words.empty() ? words.end() : words.begin() + 1, words.end());
    const po::parsed_options commandLine =
        po::command_line_parser(arguments).options(sets.commandLineAll).positional(sets.positional).run();
    po::store(commandLine, vm);
    std::set<std::string> fromCommandLine;
    // Taken before the file is stored: the keys given on the command line, positional words
    // included, are the ones assignFields ranks highest.
    for (auto const& [key, stored] : vm)
      if (!stored.defaulted()) fromCommandLine.insert(key);

    GivenTexts fileTexts;
    // The file is read only when STPSOLVER_CONFIGURATION is set; without it the file set's
    // defaults never enter vm, so fields only the file set declares keep the Parameters
    // constructor's values (locbraSeparation stays 0.9, not 0.5).
    if (const char* configuration = std::getenv("STPSOLVER_CONFIGURATION")) {
      std::ifstream file;
      // When openInputFile returns false the file is skipped and the command line alone decides.
      if (openInputFile(file, configuration)) {
        std::istringstream lines(readConfiguration(file, configuration));
        // The false refuses keys the file set does not declare, so a misspelt key is an option
        // error.
        const po::parsed_options fromFile = po::parse_config_file(lines, sets.full, false);
        // Taken from the file's own parse, so a range error on a file key quotes the file's text.
        fileTexts = givenTexts(fromFile);
        po::store(fromFile, vm);
      }
    }

    // The order matters: ranges are checked before any field is written, checkValues needs the
    // written fields, and help, help-all and version are looked at only afterwards, so `--help
    // --threads 9999` prints the range error instead of help.
    checkRanges(vm, sets.bindings, fromCommandLine, givenTexts(commandLine), fileTexts);
    assignFields(vm, fromCommandLine, sets.bindings);
    checkValues();

    if (vm.count("help")) {
      // --help lists the command-line groups without the hidden one.
      std::cout << sets.commandLine << std::endl;
      outcome_ = Outcome::Help;
      return;
    }
    if (vm.count("help-all")) {
      std::cout << "Keys of the configuration file named by STPSOLVER_CONFIGURATION, one \"key = value\" a line.\n"
                   "The command line accepts the options of --help and --statisticfile, --comment,\n"
                   "--cplex.output and --help-all; the other keys are accepted only in the file.\n\n";
      std::cout << sets.full << std::endl;
      outcome_ = Outcome::Help;
      return;
    }
    if (vm.count("version")) {
      Utility::printAllVersions();
      outcome_ = Outcome::Version;
      return;
    }
  } catch (po::error const& e) {
    // Boost's parse errors and those thrown by readConfiguration, checkRanges and checkValues end
    // here with one line on standard output; params.parsed stays false.
    std::cout << e.what() << std::endl;
    outcome_ = Outcome::Error;
    return;
  } catch (std::invalid_argument const& e) {
    // A std::invalid_argument thrown anywhere in the try block is reported the same way.
    std::cout << e.what() << std::endl;
    outcome_ = Outcome::Error;
    return;
  }

  // gap is clamped into 0..1 after all checks: 1.5 and infinity become 1, -0.2 and minus infinity
  // become 0.
  if (params.gap >= 1.0 || std::isnan(params.gap)) params.gap = 1.0;
  if (params.gap < 0.0) params.gap = 0.0;
  // Set only on this path; help, version and errors return before it.
  params.parsed = true;
}
