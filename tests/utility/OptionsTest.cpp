// Option parsing: which value each field ends with, Boost's command-line behaviour, bad input.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utility/Log.h"
#include "utility/ProgramOptions.h"

namespace {

// The outcome the parser reports, plus everything it wrote to std::cout while it was being
// constructed.
struct Parsed {
  ProgramOptions::Outcome outcome;
  std::string out;
};

// Parses `args` (without the program name) with an optional configuration file text, from a
// fresh record, and captures what the parser prints.
Parsed parse(std::vector<std::string> const& args, std::optional<std::string> const& config = std::nullopt)
{
  // Puts the global record back to its initial values, so settings from an earlier case cannot
  // carry over.
  params = ProgramOptions::Parameters{};
  // The log level is reset as well, because a verbosity key in an earlier configuration changes
  // it.
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
  std::string path;
  if (config) {
    // mkstemp creates the file under a unique name. The descriptor is closed at once and the text
    // is written through an ofstream opened by path.
    char name[] = "/tmp/vornhalt-options-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream(path) << *config;
    // The parser finds its configuration file through this variable. It is unset when no text is
    // given, so a value from the surrounding environment cannot apply.
    setenv("STPSOLVER_CONFIGURATION", path.c_str(), 1);
  } else {
    unsetenv("STPSOLVER_CONFIGURATION");
  }
  // argv[0] is a fixed program name, so args holds only options and positionals.
  std::vector<const char*> argv{"vornhalt"};
  for (auto const& a : args) argv.push_back(a.c_str());
  std::ostringstream captured;
  // std::cout is redirected only around the constructor, which is where help, version and error
  // text appear.
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  ProgramOptions options(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(old);
  // The temporary file and the variable are removed after each parse, so no two cases share a
  // configuration.
  if (!path.empty()) unlink(path.c_str());
  unsetenv("STPSOLVER_CONFIGURATION");
  // Only the outcome and the text are returned; the fields are read from the global params
  // afterwards.
  return {options.outcome(), captured.str()};
}

using Check = std::function<void(ProgramOptions::Parameters const&)>;

// config set to nullopt means no file at all, which differs from an empty file: locbraSeparation,
// for example, is 0.9 without a file and 0.5 with an empty one.
struct PrecedenceCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> config;
  Check check;
};

// Per field: a value given on the command line beats one given in the file, which beats any
// default; between two aliases given in the file the later key in byte order wins.
const PrecedenceCase kPrecedence[] = {
    {"SharedKeyCommandLineWins", {"--seed=5"}, "seed = 7\n", [](auto& p) { EXPECT_EQ(p.seed, 5); }},
    {"SharedKeyFromFile", {}, "seed=7\n", [](auto& p) { EXPECT_EQ(p.seed, 7); }},
    {"SharedKeyNeither", {}, "", [](auto& p) { EXPECT_EQ(p.seed, 0); }},
    {"FileThreadsAliasTakesEffect", {}, "cplex.threads=8\n", [](auto& p) { EXPECT_EQ(p.threads, 8); }},
    {"CommandLineThreadsBeatFileAlias", {"--threads", "2"}, "cplex.threads=8\n",
     [](auto& p) { EXPECT_EQ(p.threads, 2); }},
    {"ThreadsDefaultIsOneWithFile", {}, "seed=1\n", [](auto& p) { EXPECT_EQ(p.threads, 1); }},
    {"ThreadsDefaultIsOneWithoutFile", {}, std::nullopt, [](auto& p) { EXPECT_EQ(p.threads, 1); }},
    {"FileTimelimitAlias", {}, "cplex.timelimit=100\n", [](auto& p) { EXPECT_EQ(p.timelimit, 100); }},
    {"CommandLineTimelimitWins", {"-t", "50"}, "cplex.timelimit=100\n", [](auto& p) { EXPECT_EQ(p.timelimit, 50); }},
    {"FileGapAlias", {}, "cplex.gap=0.25\n", [](auto& p) { EXPECT_DOUBLE_EQ(p.gap, 0.25); }},
    {"HeuristicOffWithoutFile", {"--heuristic=false"}, std::nullopt,
     [](auto& p) { EXPECT_FALSE(p.mipHeuristic); }},
    {"HeuristicOffSurvivesFileDefault", {"--heuristic=false"}, "seed=1\n",
     [](auto& p) { EXPECT_FALSE(p.mipHeuristic); }},
    {"HeuristicOffBeatsFileValue", {"--heuristic=false"}, "mip.heuristic=true\n",
     [](auto& p) { EXPECT_FALSE(p.mipHeuristic); }},
    {"FileHeuristicOff", {}, "mip.heuristic=off\n", [](auto& p) { EXPECT_FALSE(p.mipHeuristic); }},
    {"LocalBranchingBudgetWithoutFile", {"--localbranching", "100"}, std::nullopt,
     [](auto& p) { EXPECT_EQ(p.locbraTime, 100); }},
    {"LocalBranchingBudgetSurvivesFileDefault", {"--localbranching", "100"}, "seed=1\n",
     [](auto& p) { EXPECT_EQ(p.locbraTime, 100); }},
    {"FileBudgetAliasesByteOrder", {}, "localbranching.time=70\nlocbra.time=50\n",
     [](auto& p) { EXPECT_EQ(p.locbraTime, 50); }},
    {"FileBudgetSingleAlias", {}, "localbranching.time=70\n", [](auto& p) { EXPECT_EQ(p.locbraTime, 70); }},
    {"SetCoverBudgetSurvivesFileDefault", {"--setcover", "30"}, "seed=1\n",
     [](auto& p) { EXPECT_EQ(p.stTime, 30); }},
    {"FileSetCoverTimeAliases", {}, "setcover.time=40\nst.time=20\n", [](auto& p) { EXPECT_EQ(p.stTime, 20); }},
    {"FileLocalBranchingIsAFlag", {}, "localbranching=true\n",
     [](auto& p) {
       // As a file key, localbranching is only a switch: it turns the flag on and leaves the
       // budget at its initial -1.
       EXPECT_TRUE(p.localbranching);
       EXPECT_EQ(p.locbraTime, -1);
     }},
    {"FileSetCoverIsAFlag", {}, "setcover=yes\n",
     [](auto& p) {
       // setcover=yes likewise reads yes as true and sets only the switch; stTime stays -1.
       EXPECT_TRUE(p.setcover);
       EXPECT_EQ(p.stTime, -1);
     }},
    {"GuidingSolAloneSetsImbalance", {}, "guidingSol=2\n", [](auto& p) { EXPECT_DOUBLE_EQ(p.imbalance, 2.0); }},
    {"ImbalanceBeatsGuidingSol", {}, "guidingSol=2\nimbalance=3\n", [](auto& p) { EXPECT_DOUBLE_EQ(p.imbalance, 3.0); }},
    {"SeparationWithoutFile", {}, std::nullopt, [](auto& p) { EXPECT_DOUBLE_EQ(p.locbraSeparation, 0.9); }},
    {"SeparationDefaultWithFile", {}, "", [](auto& p) { EXPECT_DOUBLE_EQ(p.locbraSeparation, 0.5); }},
    {"SeparationFromFile", {}, "locbra.separation=0.7\n", [](auto& p) { EXPECT_DOUBLE_EQ(p.locbraSeparation, 0.7); }},
    {"NoOptionDefaultKeepsInitial", {}, "", [](auto& p) {
       // An empty file leaves locbraRecombine and locbraReduce at their initial values, so their
       // file defaults match the record's.
       EXPECT_EQ(p.locbraRecombine, -1);
       EXPECT_FALSE(p.locbraReduce);
     }},
    {"SectionPrefix", {}, "[mip]\nmaxcuts=4\n# comment\n", [](auto& p) { EXPECT_EQ(p.mipMaxcuts, 4); }},
    {"FileOnlyKeys", {}, "problemtype=rpcstp\nmip.branching=lp\ncplex.rootalgorithm=dual\n",
     [](auto& p) {
       // These keys are accepted only from the file (see ProblemTypeOnlyInFile). Lower-case lp
       // maps to MIPBranching::LP, as the enumeration reader does.
       EXPECT_EQ(p.problemtype, ProblemType::RPCSTP);
       EXPECT_EQ(p.mipBranching, MIPBranching::LP);
       EXPECT_EQ(p.cplexRootalgorithm, MIPAlgorithm::Dual);
     }},
    {"MostViolatedAll", {}, "pcstp.mostviolated=all\n",
     [](auto& p) { EXPECT_EQ(p.pcstpMostviolated, MIPVioloation::All); }},
    {"MostViolatedWriterWordReadsBack", {}, "pcstp.mostviolated=violated\n",
     [](auto& p) { EXPECT_EQ(p.pcstpMostviolated, MIPVioloation::Violated); }},
    {"FileNamedByFileKey", {}, "file=abc.stp\n", [](auto& p) { EXPECT_EQ(p.file, "abc.stp"); }},
};

// Runs once per kPrecedence row: parse, require the Run outcome, then apply the row's own check to
// the global params.
class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, FieldEndsWithTheRightValue)
{
  PrecedenceCase const& c = GetParam();
  Parsed r = parse(c.args, c.config);
  // On failure the captured text is shown, and it holds the parser's error line.
  ASSERT_EQ(r.outcome, ProgramOptions::Outcome::Run) << r.out;
  // A Run outcome must leave params.parsed true; an Error outcome must leave it false (see
  // OptionErrors).
  EXPECT_TRUE(params.parsed);
  c.check(params);
}

// Each row's name becomes its test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Options, Precedence, ::testing::ValuesIn(kPrecedence),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(Options, NoArgumentsKeepInitialValues)
{
  Parsed r = parse({});
  ASSERT_EQ(r.outcome, ProgramOptions::Outcome::Run);
  ProgramOptions::Parameters initial;
  EXPECT_TRUE(params.parsed);
  // These are the record's initial values; changing one in the record's definition means changing
  // it here as well.
  EXPECT_EQ(params.timelimit, 86400);
  EXPECT_EQ(params.cplexMemory, 12288);
  EXPECT_EQ(params.locbraLimitNode, 99999999u);
  EXPECT_DOUBLE_EQ(params.locbraSeparation, 0.9);
  EXPECT_EQ(params.problemtype, ProblemType::Unknown);
  EXPECT_EQ(params.mipBranching, MIPBranching::Node);
  // The initial colour setting follows whether descriptor 1 is a terminal. Redirecting std::cout
  // through rdbuf does not change descriptor 1, so the test agrees with the record both at a
  // terminal and under a redirected run.
  EXPECT_EQ(params.colorfulOutput, isatty(1) == 1);
  // A run with no arguments and no configuration prints nothing.
  EXPECT_TRUE(r.out.empty()) << r.out;
  // parse sets this level before parsing, and no verbosity key was given to change it.
  EXPECT_EQ(GLOBAL_LOG_LEVEL, LOG_LEVEL::Critical);
  (void)initial;
}

// Field by field; parsed, colorfulOutput and locbraSeparation are compared by their own tests.
void expectSameSettings(ProgramOptions::Parameters const& a, ProgramOptions::Parameters const& b)
{
  // Each field is compared on its own with its name as the failure note, so a mismatch names the
  // field. A field added to the record is covered only once it gets its own line here.
  EXPECT_EQ(a.file, b.file) << "file";
  EXPECT_EQ(a.output, b.output) << "output";
  EXPECT_EQ(a.outputsvg, b.outputsvg) << "outputsvg";
  EXPECT_EQ(a.writeaux, b.writeaux) << "writeaux";
  EXPECT_EQ(a.statisticfile, b.statisticfile) << "statisticfile";
  EXPECT_EQ(a.comment, b.comment) << "comment";
  EXPECT_EQ(a.input, b.input) << "input";
  EXPECT_EQ(a.readsol, b.readsol) << "readsol";
  EXPECT_EQ(a.seed, b.seed) << "seed";
  EXPECT_EQ(a.cplexOutput, b.cplexOutput) << "cplexOutput";
  EXPECT_EQ(a.cplexMemory, b.cplexMemory) << "cplexMemory";
  EXPECT_EQ(a.cplexExportModels, b.cplexExportModels) << "cplexExportModels";
  EXPECT_EQ(a.cplexOpportunistic, b.cplexOpportunistic) << "cplexOpportunistic";
  EXPECT_EQ(a.bncopt, b.bncopt) << "bncopt";
  EXPECT_EQ(a.mipCutup, b.mipCutup) << "mipCutup";
  EXPECT_EQ(a.rootresolve, b.rootresolve) << "rootresolve";
  EXPECT_EQ(a.threads, b.threads) << "threads";
  EXPECT_EQ(a.timelimit, b.timelimit) << "timelimit";
  EXPECT_EQ(a.cplexDeterministicTime, b.cplexDeterministicTime) << "cplexDeterministicTime";
  EXPECT_EQ(a.cplexTicks, b.cplexTicks) << "cplexTicks";
  EXPECT_EQ(a.cplexCplexcuts, b.cplexCplexcuts) << "cplexCplexcuts";
  EXPECT_EQ(a.nocplexcuts, b.nocplexcuts) << "nocplexcuts";
  EXPECT_EQ(a.mipBncSL, b.mipBncSL) << "mipBncSL";
  EXPECT_EQ(a.gap, b.gap) << "gap";
  EXPECT_EQ(a.cplexRootalgorithm, b.cplexRootalgorithm) << "cplexRootalgorithm";
  EXPECT_EQ(a.cplexNodealgorithm, b.cplexNodealgorithm) << "cplexNodealgorithm";
  EXPECT_EQ(a.preprocessingSD, b.preprocessingSD) << "preprocessingSD";
  EXPECT_EQ(a.preprocessingTDIST, b.preprocessingTDIST) << "preprocessingTDIST";
  EXPECT_EQ(a.reductions, b.reductions) << "reductions";
  EXPECT_EQ(a.reductionsBound, b.reductionsBound) << "reductionsBound";
  EXPECT_EQ(a.reductionsBottleneck, b.reductionsBottleneck) << "reductionsBottleneck";
  EXPECT_EQ(a.reductionsVoronoi, b.reductionsVoronoi) << "reductionsVoronoi";
  EXPECT_EQ(a.reductionsExtensions, b.reductionsExtensions) << "reductionsExtensions";
  EXPECT_EQ(a.reductionsPlateau, b.reductionsPlateau) << "reductionsPlateau";
  EXPECT_EQ(a.reductionsPolish, b.reductionsPolish) << "reductionsPolish";
  EXPECT_EQ(a.reductionsTreeStarts, b.reductionsTreeStarts) << "reductionsTreeStarts";
  EXPECT_EQ(a.reductionsSearchTrees, b.reductionsSearchTrees) << "reductionsSearchTrees";
  EXPECT_EQ(a.reductionsAscentRoots, b.reductionsAscentRoots) << "reductionsAscentRoots";
  EXPECT_EQ(a.backmap, b.backmap) << "backmap";
  EXPECT_EQ(a.daBoundreductions, b.daBoundreductions) << "daBoundreductions";
  EXPECT_EQ(a.mipDa, b.mipDa) << "mipDa";
  EXPECT_EQ(a.presetsIncidence, b.presetsIncidence) << "presetsIncidence";
  EXPECT_EQ(a.daCutpool, b.daCutpool) << "daCutpool";
  EXPECT_EQ(a.daFastcuts, b.daFastcuts) << "daFastcuts";
  EXPECT_EQ(a.daStartbasis, b.daStartbasis) << "daStartbasis";
  EXPECT_EQ(a.mipRootpathfix, b.mipRootpathfix) << "mipRootpathfix";
  EXPECT_EQ(a.keepaux, b.keepaux) << "keepaux";
  EXPECT_EQ(a.noaux, b.noaux) << "noaux";
  EXPECT_EQ(a.primaldualinit, b.primaldualinit) << "primaldualinit";
  EXPECT_EQ(a.daFast, b.daFast) << "daFast";
  EXPECT_EQ(a.daGuided, b.daGuided) << "daGuided";
  EXPECT_EQ(a.mipBranching, b.mipBranching) << "mipBranching";
  EXPECT_EQ(a.mipBralearn, b.mipBralearn) << "mipBralearn";
  EXPECT_EQ(a.pcstpSeparateroota, b.pcstpSeparateroota) << "pcstpSeparateroota";
  EXPECT_EQ(a.mipSeparateflow, b.mipSeparateflow) << "mipSeparateflow";
  EXPECT_EQ(a.mipSeparategsec, b.mipSeparategsec) << "mipSeparategsec";
  EXPECT_EQ(a.mipSeparatecycle, b.mipSeparatecycle) << "mipSeparatecycle";
  EXPECT_EQ(a.pcstpSeparationPerturbe, b.pcstpSeparationPerturbe) << "pcstpSeparationPerturbe";
  EXPECT_EQ(a.mipAddallcuts, b.mipAddallcuts) << "mipAddallcuts";
  EXPECT_EQ(a.mipComponent, b.mipComponent) << "mipComponent";
  EXPECT_EQ(a.mipUsercuts, b.mipUsercuts) << "mipUsercuts";
  EXPECT_EQ(a.mipNestedlazy, b.mipNestedlazy) << "mipNestedlazy";
  EXPECT_EQ(a.pcstpGreateronecut, b.pcstpGreateronecut) << "pcstpGreateronecut";
  EXPECT_EQ(a.mipCreepflow, b.mipCreepflow) << "mipCreepflow";
  EXPECT_EQ(a.mipSeparationTailoff, b.mipSeparationTailoff) << "mipSeparationTailoff";
  EXPECT_EQ(a.mipSeparationTailoffcnt, b.mipSeparationTailoffcnt) << "mipSeparationTailoffcnt";
  EXPECT_EQ(a.mipNodecuts, b.mipNodecuts) << "mipNodecuts";
  EXPECT_EQ(a.terminaldp, b.terminaldp) << "terminaldp";
  EXPECT_EQ(a.terminaldpPruned, b.terminaldpPruned) << "terminaldpPruned";
  EXPECT_EQ(a.terminaldpPrunedNodes, b.terminaldpPrunedNodes) << "terminaldpPrunedNodes";
  EXPECT_EQ(a.terminaldpPrunedFew, b.terminaldpPrunedFew) << "terminaldpPrunedFew";
  EXPECT_EQ(a.terminaldpPrunedArcs, b.terminaldpPrunedArcs) << "terminaldpPrunedArcs";
  EXPECT_EQ(a.terminaldpPrunedDear, b.terminaldpPrunedDear) << "terminaldpPrunedDear";
  EXPECT_EQ(a.mipSymmetry, b.mipSymmetry) << "mipSymmetry";
  EXPECT_EQ(a.mipMostviolated, b.mipMostviolated) << "mipMostviolated";
  EXPECT_EQ(a.mipMaxcuts, b.mipMaxcuts) << "mipMaxcuts";
  EXPECT_EQ(a.mipMaxcutsterm, b.mipMaxcutsterm) << "mipMaxcutsterm";
  EXPECT_EQ(a.mipSeparationThreshold, b.mipSeparationThreshold) << "mipSeparationThreshold";
  EXPECT_EQ(a.pcstpMostviolated, b.pcstpMostviolated) << "pcstpMostviolated";
  EXPECT_EQ(a.mipBackcuts, b.mipBackcuts) << "mipBackcuts";
  EXPECT_EQ(a.mipForwardcuts, b.mipForwardcuts) << "mipForwardcuts";
  EXPECT_EQ(a.mipCutpool, b.mipCutpool) << "mipCutpool";
  EXPECT_EQ(a.mipSolpool, b.mipSolpool) << "mipSolpool";
  EXPECT_EQ(a.pcstpRootAsym, b.pcstpRootAsym) << "pcstpRootAsym";
  EXPECT_EQ(a.pcstpNosingletermsol, b.pcstpNosingletermsol) << "pcstpNosingletermsol";
  EXPECT_EQ(a.ymodel, b.ymodel) << "ymodel";
  EXPECT_EQ(a.mipDacuts, b.mipDacuts) << "mipDacuts";
  EXPECT_EQ(a.locbra, b.locbra) << "locbra";
  EXPECT_EQ(a.locbraK, b.locbraK) << "locbraK";
  EXPECT_EQ(a.locbraKInc, b.locbraKInc) << "locbraKInc";
  EXPECT_EQ(a.locbraIterations, b.locbraIterations) << "locbraIterations";
  EXPECT_EQ(a.locbraType, b.locbraType) << "locbraType";
  EXPECT_EQ(a.locbraRestarts, b.locbraRestarts) << "locbraRestarts";
  EXPECT_EQ(a.locbraTime, b.locbraTime) << "locbraTime";
  EXPECT_EQ(a.locbraLimitTime, b.locbraLimitTime) << "locbraLimitTime";
  EXPECT_EQ(a.locbraLimitSol, b.locbraLimitSol) << "locbraLimitSol";
  EXPECT_EQ(a.locbraLimitNode, b.locbraLimitNode) << "locbraLimitNode";
  EXPECT_EQ(a.locbraLimitK, b.locbraLimitK) << "locbraLimitK";
  EXPECT_EQ(a.locbraPtype, b.locbraPtype) << "locbraPtype";
  EXPECT_EQ(a.locbraBadn, b.locbraBadn) << "locbraBadn";
  EXPECT_EQ(a.locbraRecombine, b.locbraRecombine) << "locbraRecombine";
  EXPECT_EQ(a.locbraReduce, b.locbraReduce) << "locbraReduce";
  EXPECT_EQ(a.mipSkip, b.mipSkip) << "mipSkip";
  EXPECT_EQ(a.filter, b.filter) << "filter";
  EXPECT_EQ(a.pcstpDa, b.pcstpDa) << "pcstpDa";
  EXPECT_EQ(a.pcstpRealterminals, b.pcstpRealterminals) << "pcstpRealterminals";
  EXPECT_EQ(a.cplexNodefile, b.cplexNodefile) << "cplexNodefile";
  EXPECT_EQ(a.cplexTreesize, b.cplexTreesize) << "cplexTreesize";
  EXPECT_EQ(a.recombine, b.recombine) << "recombine";
  EXPECT_EQ(a.recombineType, b.recombineType) << "recombineType";
  EXPECT_EQ(a.recombineSol, b.recombineSol) << "recombineSol";
  EXPECT_EQ(a.recombineLimitTime, b.recombineLimitTime) << "recombineLimitTime";
  EXPECT_EQ(a.recombineLimitSol, b.recombineLimitSol) << "recombineLimitSol";
  EXPECT_EQ(a.roots, b.roots) << "roots";
  EXPECT_EQ(a.mipHeuristicroots, b.mipHeuristicroots) << "mipHeuristicroots";
  EXPECT_EQ(a.mipHeuristic, b.mipHeuristic) << "mipHeuristic";
  EXPECT_EQ(a.woffset, b.woffset) << "woffset";
  EXPECT_EQ(a.wscheme, b.wscheme) << "wscheme";
  EXPECT_EQ(a.mipHeurcbfreq, b.mipHeurcbfreq) << "mipHeurcbfreq";
  EXPECT_EQ(a.mipHeurcbfreqinc, b.mipHeurcbfreqinc) << "mipHeurcbfreqinc";
  EXPECT_EQ(a.mipRootheurcbfreq, b.mipRootheurcbfreq) << "mipRootheurcbfreq";
  EXPECT_EQ(a.mipSupporttrees, b.mipSupporttrees) << "mipSupporttrees";
  EXPECT_EQ(a.mipHeurstart, b.mipHeurstart) << "mipHeurstart";
  EXPECT_EQ(a.pcstpStartrecomb, b.pcstpStartrecomb) << "pcstpStartrecomb";
  EXPECT_EQ(a.pcstpTiewalk, b.pcstpTiewalk) << "pcstpTiewalk";
  EXPECT_EQ(a.pcstpStartsearches, b.pcstpStartsearches) << "pcstpStartsearches";
  EXPECT_EQ(a.startreduce, b.startreduce) << "startreduce";
  EXPECT_EQ(a.pch, b.pch) << "pch";
  EXPECT_EQ(a.partitions, b.partitions) << "partitions";
  EXPECT_EQ(a.imbalance, b.imbalance) << "imbalance";
  EXPECT_EQ(a.pchTime, b.pchTime) << "pchTime";
  EXPECT_EQ(a.mipLs, b.mipLs) << "mipLs";
  EXPECT_EQ(a.lsKeypath, b.lsKeypath) << "lsKeypath";
  EXPECT_EQ(a.lsMstnodeinsrem, b.lsMstnodeinsrem) << "lsMstnodeinsrem";
  EXPECT_EQ(a.lsDtreenodeins, b.lsDtreenodeins) << "lsDtreenodeins";
  EXPECT_EQ(a.lsKeynode, b.lsKeynode) << "lsKeynode";
  EXPECT_EQ(a.lsAllowequalexchange, b.lsAllowequalexchange) << "lsAllowequalexchange";
  EXPECT_EQ(a.lsIterations, b.lsIterations) << "lsIterations";
  EXPECT_EQ(a.stMode, b.stMode) << "stMode";
  EXPECT_EQ(a.stTime, b.stTime) << "stTime";
  EXPECT_EQ(a.stPerturb, b.stPerturb) << "stPerturb";
  EXPECT_EQ(a.stIterations, b.stIterations) << "stIterations";
  EXPECT_EQ(a.showProgress, b.showProgress) << "showProgress";
  EXPECT_EQ(a.setcover, b.setcover) << "setcover";
  EXPECT_EQ(a.localbranching, b.localbranching) << "localbranching";
  EXPECT_EQ(a.problemtype, b.problemtype) << "problemtype";
}

TEST(Options, EveryFileDefaultEqualsTheInitialValue)
{
  // Reading an empty configuration file stores every default of the full set; apart from
  // locbra.separation the record must hold its initial values.
  parse({}, "");
  // The record after reading an empty file is copied and compared with a freshly built one, so any
  // file default that differs from its initial value shows up as a named field.
  ProgramOptions::Parameters withFile = params;
  expectSameSettings(withFile, ProgramOptions::Parameters{});
}

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(ProgramOptions::Parameters const&)> check;
};

// Boost 1.74 command-line behaviour that users meet.
const CommandLineCase kCommandLine[] = {
    {"SeedAloneMeansClock", {"--seed"}, [](auto& p) { EXPECT_EQ(p.seed, -1); }},
    {"SeedWithEquals", {"--seed=5"}, [](auto& p) { EXPECT_EQ(p.seed, 5); }},
    {"SeedNextWord", {"--seed", "5"}, [](auto& p) { EXPECT_EQ(p.seed, 5); }},
    {"SeedNegativeWithEquals", {"--seed=-1"}, [](auto& p) { EXPECT_EQ(p.seed, -1); }},
    {"SeedNegativeNextWord", {"--seed", "-1"}, [](auto& p) { EXPECT_EQ(p.seed, -1); }},
    {"YmodelAlone", {"--ymodel"}, [](auto& p) { EXPECT_EQ(p.ymodel, 1); }},
    {"YmodelNextWord", {"--ymodel", "0"}, [](auto& p) { EXPECT_EQ(p.ymodel, 0); }},
    {"HeuristicAlone", {"--heuristic"}, [](auto& p) { EXPECT_TRUE(p.mipHeuristic); }},
    {"HeuristicNextWord", {"--heuristic", "off", "inst.stp"},
     [](auto& p) {
       // After a bool option, a word that reads as a bool is taken as its value ("off" gives
       // false), and the next word becomes the instance file.
       EXPECT_FALSE(p.mipHeuristic);
       EXPECT_EQ(p.file, "inst.stp");
     }},
    // A stand-alone option before the instance file leaves the file a file.
    {"SeedAloneBeforeFile", {"--seed", "inst.stp", "60"},
     [](auto& p) {
       // The seed takes -1 as if it stood alone; inst.stp fills the first positional slot (file)
       // and 60 the second (timelimit).
       EXPECT_EQ(p.seed, -1);
       EXPECT_EQ(p.file, "inst.stp");
       EXPECT_EQ(p.timelimit, 60);
     }},
    {"SeedPrefixAloneBeforeFile", {"--see", "inst.stp"},
     [](auto& p) {
       // An unambiguous prefix of --seed behaves like the full name, including the stand-alone
       // value -1.
       EXPECT_EQ(p.seed, -1);
       EXPECT_EQ(p.file, "inst.stp");
     }},
    {"YmodelAloneBeforeFile", {"--ymodel", "inst.stp"},
     [](auto& p) {
       // ymodel given alone stores 1; the file is still taken as a positional.
       EXPECT_EQ(p.ymodel, 1);
       EXPECT_EQ(p.file, "inst.stp");
     }},
    {"HeuristicAloneBeforeFile", {"--heuristic", "inst.stp"},
     [](auto& p) {
       // heuristic given alone stores true and leaves inst.stp as the file.
       EXPECT_TRUE(p.mipHeuristic);
       EXPECT_EQ(p.file, "inst.stp");
     }},
    {"SeedValueThenFile", {"--seed", "5", "inst.stp"},
     [](auto& p) {
       // A number after --seed is its value, so the file is the word after that.
       EXPECT_EQ(p.seed, 5);
       EXPECT_EQ(p.file, "inst.stp");
     }},
    {"AfterDoubleDashAWordIsAFile", {"--", "--seed"}, [](auto& p) { EXPECT_EQ(p.file, "--seed"); }},
    {"HeuristicNo", {"--heuristic=no"}, [](auto& p) { EXPECT_FALSE(p.mipHeuristic); }},
    {"UniquePrefix", {"--time", "60"}, [](auto& p) { EXPECT_EQ(p.timelimit, 60); }},
    {"StickyShort", {"-T4"}, [](auto& p) { EXPECT_EQ(p.threads, 4); }},
    {"FourPositionals", {"inst.stp", "60", "4", "out.txt"},
     [](auto& p) {
       // The four positionals fill file, timelimit, threads and output in that order; a fifth is
       // an error (FivePositionals).
       EXPECT_EQ(p.file, "inst.stp");
       EXPECT_EQ(p.timelimit, 60);
       EXPECT_EQ(p.threads, 4);
       EXPECT_EQ(p.output, "out.txt");
     }},
    {"HiddenOptions", {"--statisticfile", "s.json", "--comment", "c", "--cplex.output", "0"},
     [](auto& p) {
       // These options are accepted on the command line although --help does not list them.
       EXPECT_EQ(p.statisticfile, "s.json");
       EXPECT_EQ(p.comment, "c");
       EXPECT_EQ(p.cplexOutput, 0);
     }},
    {"HelpAllIsNotARun", {"--filter", "2"}, [](auto& p) { EXPECT_EQ(p.filter, 2); }},
    {"GapAboveOneClamped", {"--gap", "5"}, [](auto& p) { EXPECT_DOUBLE_EQ(p.gap, 1.0); }},
    {"GapNegativeClamped", {"--gap=-0.5"}, [](auto& p) { EXPECT_DOUBLE_EQ(p.gap, 0.0); }},
    {"GapInRangeKept", {"--gap", "0.01"}, [](auto& p) { EXPECT_DOUBLE_EQ(p.gap, 0.01); }},
    {"ThreadsZeroMeansAll", {"--threads", "0"}, [](auto& p) { EXPECT_EQ(p.threads, 0); }},
    {"DoubleDashEndsOptions", {"--", "inst.stp"}, [](auto& p) { EXPECT_EQ(p.file, "inst.stp"); }},
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Accepted)
{
  // Only the outcome and the row's own check are verified; the printed text is shown only on
  // failure.
  Parsed r = parse(GetParam().args);
  ASSERT_EQ(r.outcome, ProgramOptions::Outcome::Run) << r.out;
  GetParam().check(params);
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::ValuesIn(kCommandLine),
                         [](auto const& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<std::string> config;
  const char* message;  // a part of the one printed line
};

// Every bad option, value or configuration line: one line of text and the Error outcome.
// The last block holds argument vectors found by the fuzz test below.
const ErrorCase kErrors[] = {
    {"UnknownOption", {"--bogus"}, std::nullopt, "unrecognised option '--bogus'"},
    {"SeedNotANumber", {"--seed=inst.stp"}, std::nullopt, "the argument ('inst.stp') for option '--seed' is invalid"},
    {"StandAloneTwice", {"--seed", "--seed", "a.stp"}, std::nullopt, "cannot be specified more than once"},
    {"IntWithTrailingCharacters", {"--threads", "4x"}, std::nullopt, "is invalid"},
    {"BoolWord", {"--heuristic=maybe"}, std::nullopt, "is invalid"},
    {"AmbiguousPrefix", {"--he"}, std::nullopt, "ambiguous"},
    {"FivePositionals", {"a", "1", "2", "b", "c"}, std::nullopt, "too many positional options"},
    {"PositionalAndFileKey", {"a.stp", "-f", "b.stp"}, std::nullopt, "cannot be specified more than once"},
    {"VerbosityOnlyInFile", {"-v", "debug"}, std::nullopt, "unrecognised option '-v'"},
    {"ProblemTypeOnlyInFile", {"--problemtype", "stp"}, std::nullopt, "unrecognised option"},
    {"FullSetKeyOnlyInFile", {"--mip.maxcuts", "3"}, std::nullopt, "unrecognised option"},
    {"MissingValue", {"--timelimit"}, std::nullopt, "required"},
    {"NegativeThreads", {"--threads=-2"}, std::nullopt, "threads"},
    {"NegativeThreadsFromFile", {}, "cplex.threads=-1\n", "threads"},
    {"UnknownKeyInFile", {"inst.stp"}, "foo=1\n", "unrecognised option 'foo'"},
    {"KeyTwiceInFile", {}, "seed=1\nseed=2\n", "cannot be specified more than once"},
    {"FileFlagWithNumber", {}, "localbranching=100\n", "is invalid"},
    {"EnumTrailingWord", {}, "pcstp.mostviolated=all x\n", "is invalid"},
    {"EnumUnknownWord", {}, "pcstp.mostviolated=bogus\n",
     "invalid MIP most violated cut setting, valid choices are: none, ifviolated, all"},
    {"LogLevelCapitalised", {}, "verbosity=Debug\n", "invalid loglevel, valid choices are"},
    {"ProblemTypeWord", {}, "problemtype=steiner\n", "invalid problem type, valid choices are"},
    {"AlgorithmWord", {}, "cplex.nodealgorithm=simplex\n", "invalid MIP algorithm, valid choices are"},
    {"BranchingWord", {}, "mip.branching=Node\n", "invalid MIP Branching priority, valid choices are"},
    {"EmptyEnumValue", {}, "mip.branching=\n", "invalid MIP Branching priority"},
    {"ConfigErrorBeatsHelp", {"--help"}, "bogus=1\n", "unrecognised option 'bogus'"},
    {"LineWithoutEquals", {}, "seed 5\n", "invalid"},
    // Values outside an option's range.
    {"NegativeTimelimit", {"-t", "-5"}, std::nullopt, "the argument ('-5') for option '--timelimit' is invalid"},
    {"GapNotANumber", {"--gap=nan"}, std::nullopt, "the argument ('nan') for option '--gap' is invalid"},
    {"FilterOutOfRange", {"--filter", "7"}, std::nullopt, "for option '--filter' is invalid: it must be 0, 1 or 2"},
    {"YmodelOutOfRange", {"--ymodel=5"}, std::nullopt, "for option '--ymodel' is invalid: it must be 0 or 1"},
    {"TooManyThreads", {"-T", "100000"}, std::nullopt, "for option '--threads' is invalid"},
    {"LocalBranchingOverTimelimit", {"--localbranching", "999", "-t", "2"}, std::nullopt,
     "the argument ('999') for option '--localbranching' is invalid: it must be -1 or from 0 to the time limit"},
    {"SetcoverBelowMinusOne", {"--setcover", "-7"}, std::nullopt, "for option '--setcover' is invalid"},
    {"BudgetOverTimelimitFromFile", {}, "cplex.timelimit=10\nlocbra.time=11\n", "for option '--localbranching'"},
    {"ConfigurationLineTooLong", {}, std::string(5000, 'x'), "Line too long in configuration file"},
    // Found by fuzzing.
    {"LoneDashIsAPositionalValue", {"a", "-"}, std::nullopt, "the argument ('-') for option '--timelimit' is invalid"},
    {"EmptyLongValue", {"--threads="}, std::nullopt, "should follow immediately after the equal sign"},
    {"HugeTimelimit", {"--timelimit", "99999999999999999999"}, std::nullopt, "is invalid"},
    {"TripleDash", {"---x"}, std::nullopt, "unrecognised"},
};

class OptionErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OptionErrors, OneLineAndErrorOutcome)
{
  // Each kErrors row runs with its own arguments and configuration text, or with no file when
  // config is nullopt.
  ErrorCase const& c = GetParam();
  Parsed r = parse(c.args, c.config);
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Error) << r.out;
  // The expected text is a substring, not the whole line, so a row can name just the part that
  // tells it apart.
  EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  // Without this, empty text would pass the next check, because find on an empty string and size()
  // - 1 both give npos.
  ASSERT_FALSE(r.out.empty());
  // The first newline must be the last character: the output is exactly one line, and it ends with
  // a newline.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // A refused parse leaves params.parsed false, so the record is not marked as filled.
  EXPECT_FALSE(params.parsed);
}

// A configuration "file" without line breaks is refused at the line limit, not read until
// memory runs out.
TEST(Options, EndlessConfigurationFileIsRefused)
{
  params = ProgramOptions::Parameters{};
  // /dev/zero gives endless zero bytes with no newline, so only a line-length limit ends the read.
  setenv("STPSOLVER_CONFIGURATION", "/dev/zero", 1);
  std::vector<const char*> argv{"vornhalt", "a.stp"};
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  ProgramOptions options(static_cast<int>(argv.size()), argv.data());
  std::cout.rdbuf(old);
  unsetenv("STPSOLVER_CONFIGURATION");
  EXPECT_EQ(options.outcome(), ProgramOptions::Outcome::Error);
  EXPECT_EQ(captured.str(), "Line too long in configuration file /dev/zero line 1\n");
}

INSTANTIATE_TEST_SUITE_P(Options, OptionErrors, ::testing::ValuesIn(kErrors),
                         [](auto const& info) { return std::string(info.param.name); });

struct RangeCase {
  // The option name without leading dashes; command-line rows have -- put in front when the
  // argument is built.
  const char* key;
  bool commandLine;     // a key of the command line only (else given in the file)
  const char* outside;  // a value outside the range; null when every value of the type is in it
  const char* inside;   // a value inside it
};

// Every numeric option: a value outside its range is an option error that says the rule, a
// value inside is taken; "nan" is outside every range. -1 is outside wherever it means nothing.
const RangeCase kRanges[] = {
    {"threads", true, "-1", "8"},
    {"timelimit", true, "-1", "0"},
    {"gap", true, nullptr, "0.5"},
    {"localbranching", true, "-2", "-1"},
    {"setcover", true, "-2", "-1"},
    {"seed", false, nullptr, "-7"},
    {"reductions.bound", false, "-1", "0"},
    {"reductions.pcclasses", false, "-1", "0"},
    {"reductions.boundlarge", false, "-1", "0"},
    {"reductions.plateau", false, "-1", "0"},
    {"reductions.bottlenecknodes", false, "-1", "0"},
    {"reductions.treestarts", false, "-1", "0"},
    {"reductions.searchtrees", false, "0", "1"},
    {"reductions.ascentroots", false, "0", "1"},
    {"restart.gain", false, "-1.5", "-1"},
    {"restart.share", false, "1.5", "1"},
    {"restart.probe", false, "-0.1", "0"},
    {"restart.edges", false, "-1", "0"},
    {"restart.left", false, "2", "0"},
    {"restart.max", false, "-1", "0"},
    {"pieces.edges", false, "-1", "0"},
    {"pieces.share", false, "1.5", "1"},
    {"pieces.rootrestart", false, "1.5", "0.5"},
    {"cplex.output", false, "-1", "5"},
    {"cplex.memory", false, "-1", "0"},
    {"cplex.ticks", false, "-1", "0.5"},
    {"cplex.threads", false, "-1", "0"},
    {"cplex.timelimit", false, "-1", "10"},
    {"cplex.cplexcuts", false, "-1", "3"},
    {"cplex.gap", false, nullptr, "-0.5"},
    {"cplex.treesize", false, "-1", "0"},
    {"mip.creepflow", false, "-1", "0"},
    {"mip.maxcuts", false, "-2", "-1"},
    {"mip.maxcuts.large", false, "-1", "0"},
    {"mip.maxcutsterm", false, "-1", "0"},
    {"mip.separateflow", false, "-1", "2"},
    {"mip.separategsec", false, "3", "2"},
    {"mip.separategsec.modelarcs", false, "-2", "-1"},
    {"mip.separatecycle", false, "-1", "1"},
    {"mip.cutup", false, "inf", "-1"},
    {"mip.separation.threshold", false, "-1", "1"},
    {"mip.separation.tailoff", false, "-1", "0.01"},
    {"mip.separation.tailoffcnt", false, "-1", "0"},
    {"mip.separation.tailoffgap", false, "-0.1", "1"},
    {"mip.separation.tailoffnear", false, "-2", "-1"},
    {"mip.nodecuts", false, "-2", "-1"},
    {"mip.nodecuts.tailoff", false, "-1.5", "0.001"},
    {"terminaldp", false, "-1", "0"},
    {"terminaldp.pruned", false, "-1", "64"},
    {"terminaldp.pruned.nodes", false, "-1", "64"},
    {"terminaldp.pruned.few", false, "-1", "64"},
    {"terminaldp.pruned.arcs", false, "-1", "0"},
    {"terminaldp.pruned.dear", false, "-1", "0"},
    {"mip.deferrows", false, "-2", "-1"},
    {"mip.dacuts.leave", false, "2", "1"},
    {"mip.dacuts.dense", false, "-2", "50"},
    {"mip.modelrows.leave", false, "-1", "1"},
    {"mip.deferrows.ascent", false, "-1.5", "inf"},
    {"mip.rootinterior", false, "-2", "-1"},
    {"mip.rootinterior.ratio", false, "-0.5", "inf"},
    {"mip.rootinterior.maxrows", false, "-1", "0"},
    {"mip.rootinterior.iterations", false, "1000", "0"},
    {"mip.rootinterior.godense", false, "1.5", "0"},
    {"mip.rootslackage", false, "0", "1"},
    {"mip.rootpathfix", false, "3", "2"},
    {"mip.supportsearch", false, "3", "2"},
    {"mip.supportsearch.cap", false, "-1", "2.5"},
    {"reductions.union", false, "3", "2"},
    {"reductions.union.share", false, "1.5", "0.25"},
    {"start.recombine", false, "-1", "20"},
    {"start.recombine.width", false, "1", "8"},
    {"start.recombine.nodes", false, "-1", "0"},
    {"start.recombine.degree", false, "-1", "0"},
    {"mip.heurshare", false, "1.5", "0.1"},
    {"mip.smallrowviolation", false, "1.5", "0.1"},
    {"mip.inout", false, "1", "0.5"},
    {"ymodel", false, "-1", "1"},
    {"mip.heurcbfreq", false, "-1", "0"},
    {"mip.heurcbfreqinc", false, "-1", "0"},
    {"mip.rootheurcbfreq", false, "-1", "0"},
    {"roots", false, "0", "1"},
    {"mip.bncSL", false, "-1", "0"},
    {"pcstp.da", false, "-1", "3"},
    {"pcstp.tiewalk", false, "-2", "-1"},
    {"pcstp.lpwalk", false, "-2", "-1"},
    {"pcstp.startsearches", false, "-1", "0"},
    {"rootresolve", false, "-1", "0"},
    {"da.guided", false, "-1", "1"},
    {"da.startbasis", false, "3", "2"},
    {"filter", false, "-1", "0"},
    {"mip.heuristicroots", false, "-1", "1"},
    {"localbranching.time", false, "-2", "-1"},
    {"setcover.time", false, "-2", "-1"},
    {"locbra.iterations", false, "-1", "0"},
    {"locbra.time", false, "-2", "-1"},
    {"locbra.type", false, "-1", "2"},
    {"locbra.ptype", false, "-1", "2"},
    {"locbra.k", false, "-1", "1"},
    {"locbra.restarts", false, "-1", "0"},
    {"locbra.k.inc", false, "-1", "0"},
    {"locbra.limit.k", false, "-1", "0"},
    {"locbra.limit.sol", false, "-1", "1"},
    {"locbra.limit.node", false, "-1", "0"},
    {"locbra.limit.time", false, "-1", "0"},
    {"locbra.separation", false, "-1", "0.9"},
    {"locbra.recombine", false, "-2", "-1"},
    {"recombine.type", false, "-1", "0"},
    {"recombine.sol", false, "-1", "1"},
    {"recombine.limit.time", false, "-1", "0"},
    {"recombine.limit.sol", false, "-1", "0"},
    {"woffset", false, "-2", "-1"},
    {"wscheme", false, "-2", "-1"},
    {"ls.iterations", false, "-1", "0"},
    {"st.mode", false, "-2", "-1"},
    {"st.time", false, "-2", "-1"},
    {"st.iterations", false, "-1", "1"},
    {"partitions", false, "-1", "1"},
    {"imbalance", false, "-1", "1"},
    {"guidingSol", false, "-1", "1.5"},
    {"pch.time", false, "-1", "0"},
};

// A command-line key is passed as a single --key=value word; a file key is written as one "key =
// value" line, with spaces around the equals sign.
Parsed parseValue(RangeCase const& c, const std::string& value)
{
  if (c.commandLine) return parse({"--" + std::string(c.key) + "=" + value});
  return parse({}, std::string(c.key) + " = " + value + "\n");
}

class Ranges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(Ranges, OutsideIsAnErrorInsideIsTaken)
{
  RangeCase const& c = GetParam();
  // The error text names a command-line option with its dashes and a file key without them.
  const std::string name = c.commandLine ? "--" + std::string(c.key) : std::string(c.key);
  // nan is tried for every key; the outside value is skipped when it is null, for types where
  // every value is in range.
  for (const char* value : {"nan", c.outside}) {
    if (value == nullptr) continue;
    Parsed r = parseValue(c, value);
    EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Error) << value << ": " << r.out;
    // The error must quote the value exactly as given, e.g. "the argument ('-1') for option
    // '--threads' is invalid".
    EXPECT_NE(r.out.find("the argument ('" + std::string(value) + "') for option '" + name + "' is invalid"),
              std::string::npos)
        << r.out;
    // Each refusal is exactly one printed line.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  }
  if (c.outside != nullptr) {
    // Only the outside value must state the rule after ": it must be "; for nan the
    // invalid-argument line is enough.
    EXPECT_NE(parseValue(c, c.outside).out.find(": it must be "), std::string::npos);
  }
  Parsed r = parseValue(c, c.inside);
  // The inside value must give Run. For several keys that value is -1, the boundary just above the
  // refused -2.
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Run) << c.inside << ": " << r.out;
}

INSTANTIATE_TEST_SUITE_P(Options, Ranges, ::testing::ValuesIn(kRanges), [](auto const& info) {
  // gtest test names allow only letters, digits and underscores, so every other character becomes
  // an underscore, e.g. mip.maxcuts.large becomes mip_maxcuts_large.
  std::string name = info.param.key;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The table above holds every numeric key of the configuration file: a key whose value "-0"
// is taken or refused by its range is numeric (bool and enumerated keys refuse the word, string
// keys take it and are named here).
TEST(Options, RangeTableHoldsEveryNumericKey)
{
  // These keys take "-0" as plain text, so the probe below cannot tell them from numeric ones;
  // they are left out by name.
  const std::set<std::string> strings = {"file", "input", "output", "statisticfile", "comment",
                                         "outputsvg", "writeaux", "readsol"};
  std::set<std::string> listed;
  // Matches a --help-all entry line: two spaces, an optional short alias written as "-x [ ", the
  // long key with an optional closing " ]", then " arg" or " [=arg" for options whose value may be
  // left out. Keys that take no value are not collected.
  const std::regex key(R"(^  (?:-\w \[ )?--([A-Za-z0-9_.-]+)(?: \])? \[?=?arg)");
  std::istringstream lines(parse({"--help-all"}).out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, key)) listed.insert(m[1]);
  }
  std::set<std::string> numeric;
  for (const std::string& k : listed) {
    if (strings.count(k)) continue;
    // Each listed key is tried with "-0" in the file. Run, or an error that states a range, marks
    // the key numeric; bool and enumerated keys refuse the word with another message.
    const Parsed r = parse({}, k + " = -0\n");
    if (r.outcome == ProgramOptions::Outcome::Run || r.out.find(": it must be ") != std::string::npos) numeric.insert(k);
  }
  std::set<std::string> table;
  for (RangeCase const& c : kRanges)
    if (!c.commandLine) table.insert(c.key);
  // The lower bound catches a regex that matches nothing, which would make two empty sets compare
  // equal.
  EXPECT_GT(numeric.size(), 50u);
  // Set equality catches both a numeric key missing from kRanges and a row whose key no longer
  // reads as numeric.
  EXPECT_EQ(numeric, table);
}

TEST(Options, MissingConfigurationFileIsLikeNone)
{
  params = ProgramOptions::Parameters{};
  // A path that cannot exist behaves like no file at all: Run, no output, and locbraSeparation
  // left at 0.9 rather than the 0.5 an empty file gives.
  setenv("STPSOLVER_CONFIGURATION", "/nonexistent/vornhalt.cfg", 1);
  const char* argv[] = {"vornhalt"};
  std::ostringstream captured;
  std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
  ProgramOptions options(1, argv);
  std::cout.rdbuf(old);
  unsetenv("STPSOLVER_CONFIGURATION");
  EXPECT_EQ(options.outcome(), ProgramOptions::Outcome::Run);
  EXPECT_TRUE(captured.str().empty());
  EXPECT_DOUBLE_EQ(params.locbraSeparation, 0.9);
}

TEST(Options, VerbositySetsTheLogLevel)
{
  Parsed r = parse({}, "verbosity=debug\n");
  ASSERT_EQ(r.outcome, ProgramOptions::Outcome::Run) << r.out;
  // The file key verbosity sets the global log level.
  EXPECT_EQ(GLOBAL_LOG_LEVEL, LOG_LEVEL::Debug);
  // Put back to Critical so that later tests see the usual level.
  GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;
}

TEST(Options, HelpListsTheTwoPrintedGroups)
{
  Parsed r = parse({"--help"});
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Help);
  // rfind with position 0 looks for a match only at the start, so this checks that the text begins
  // with the heading.
  EXPECT_EQ(r.out.rfind("Allowed parameters", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("General options"), std::string::npos);
  EXPECT_NE(r.out.find("Algorithm options"), std::string::npos);
  EXPECT_NE(r.out.find("--localbranching"), std::string::npos);
  // Hidden options such as --statisticfile stay out of --help even though the command line accepts
  // them (see HiddenOptions).
  EXPECT_EQ(r.out.find("Hidden options"), std::string::npos);
  EXPECT_EQ(r.out.find("--statisticfile"), std::string::npos);
}

TEST(Options, HelpWinsOverVersion)
{
  Parsed r = parse({"--version", "--help"});
  // With both flags given, Help is reported and the version report is not printed.
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Help);
  EXPECT_EQ(r.out.find("Compiled with"), std::string::npos);
}

TEST(Options, HelpAllListsTheNineGroups)
{
  Parsed r = parse({"--help-all"});
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Help);
  // Each of the nine group headings must appear with a colon after it.
  for (const char* group :
       {"General options", "Options controlling behavior of the MIP engine",
        "Options controlling behavior of the MIP engine / MIP Model",
        "Options controlling behavior of Prize Collecting MIP Model", "Dual Ascent Options",
        "Advanced Math Heuristic Options", "Options controlling behavior of Local Search",
        "Options controlling st sovler", "Partition-based heuristic (PCH) options"})
    EXPECT_NE(r.out.find(std::string(group) + ":"), std::string::npos) << group;
  // --help-all prints defaults in parentheses, using the written form of numbers and enumerations,
  // e.g. node and none.
  EXPECT_NE(r.out.find("(=1E-5)"), std::string::npos);
  EXPECT_NE(r.out.find("--mip.branching arg (=node)"), std::string::npos);
  EXPECT_NE(r.out.find("--pcstp.mostviolated arg (=none)"), std::string::npos);
}

// The help tells the truth about where each key is accepted: every key of --help-all that
// --help lists, or that --help-all's head names, is taken on the command line; every other
// key of --help-all is refused there ("unrecognised option"), and --help-all says so of the keys
// it marks "configuration file only".
TEST(Options, HelpAllSaysWhichKeysTheCommandLineTakes)
{
  // Collects every long key that starts an entry line, whether or not it takes a value, unlike the
  // numeric-key pattern above.
  auto keysOf = [](const std::string& text) {
    std::set<std::string> keys;
    const std::regex key(R"(^  (?:-\w \[ )?--([A-Za-z0-9_.-]+))");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, key)) keys.insert(m[1]);
    }
    return keys;
  };
  const std::string all = parse({"--help-all"}).out;
  std::set<std::string> accepted = keysOf(parse({"--help"}).out);
  // Keys the command line accepts although --help leaves them out: the hidden ones and --help-all
  // itself.
  for (const char* key : {"statisticfile", "comment", "cplex.output", "help-all"}) accepted.insert(key);
  const std::set<std::string> listed = keysOf(all);
  // The lower bound keeps the loop below from passing on an empty set.
  ASSERT_GT(listed.size(), 50u);
  for (const std::string& key : listed) {
    // Each key gets "1" after it, as its value or as a positional. Only the unrecognised-option
    // text counts as refusal, so any other error, such as a bad value, still means the key was
    // accepted.
    const Parsed r = parse({"--" + key, "1"});
    const bool refused = r.out.find("unrecognised option '--" + key + "'") != std::string::npos;
    EXPECT_EQ(refused, accepted.count(key) == 0) << key << ": " << r.out;
  }
  // These keys are read only from the file, and their help entry must say so.
  for (const char* key : {"outputsvg", "writeaux", "problemtype", "verbosity", "colorful-output"}) {
    EXPECT_FALSE(accepted.count(key)) << key;
    const std::size_t at = all.find("--" + std::string(key));
    ASSERT_NE(at, std::string::npos) << key;
    // An entry ends where the next line beginning with two spaces and a dash starts. When there is
    // no such line, npos makes substr take the rest of the text.
    const std::size_t next = all.find("\n  -", at);
    std::string entry = all.substr(at, next - at);
    // Runs of whitespace, including the help's line wrapping, become single spaces, so the phrase
    // is found even when it is split across lines.
    entry = std::regex_replace(entry, std::regex(R"(\s+)"), " ");
    EXPECT_NE(entry.find("configuration file only"), std::string::npos) << entry;
  }
}

// The descriptions name the libraries we use: the MIP engine, never CPLEX or OGDF (the option
// keys keep their "cplex." names).
TEST(Options, HelpTextsNameTheEngineWeUse)
{
  for (const char* flag : {"--help", "--help-all"}) {
    Parsed r = parse({flag});
    // Neither upper-case name may appear in either help text; the engine is called "MIP engine"
    // instead.
    EXPECT_EQ(r.out.find("CPLEX"), std::string::npos) << flag;
    EXPECT_EQ(r.out.find("OGDF"), std::string::npos) << flag;
    EXPECT_NE(r.out.find("MIP engine"), std::string::npos) << flag;
    // In lower case the word appears only in option keys ("--cplex.memory", "--nocplexcuts").
    for (std::size_t at = r.out.find("cplex"); at != std::string::npos; at = r.out.find("cplex", at + 1)) {
      // find_last_of finds the space, newline or bracket before the match, and +1 gives the start
      // of that word (npos + 1 wraps to 0 at the very start). The word must begin with "--", so
      // the lower-case spelling appears only inside option keys.
      const std::size_t word = r.out.find_last_of(" \n[", at) + 1;
      EXPECT_EQ(r.out.compare(word, 2, "--"), 0) << flag << ": " << r.out.substr(word, 40);
    }
  }
}

TEST(Options, VersionPrintsTheReport)
{
  Parsed r = parse({"-V"});
  EXPECT_EQ(r.outcome, ProgramOptions::Outcome::Version);
  // The report begins with the program name and a space, then a line starting "Compiled with ".
  EXPECT_EQ(r.out.rfind("vornhalt ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nCompiled with "), std::string::npos);
  EXPECT_NE(r.out.find("MIP engine version: "), std::string::npos);
}

// Random argument vectors from words that trouble parsers: nothing may crash, and each result
// is one of the four outcomes with at most one printed line for an error. Findings are kept
// in kErrors above.
TEST(Options, FuzzedCommandLinesNeverCrash)
{
  // The words include empty and space-only strings, non-ASCII bytes, bad or overflowing numbers,
  // lone dashes, ambiguous prefixes and values that cannot stand alone.
  const std::vector<std::string> words = {
      "-",       "--",       "---x",     "-=",        "--=5",      "=",           "-T",        "-T4",
      "-t",      "-f",       "--seed",   "--seed=",   "--seed=x",  "--threads=",  "--gap=1e400", "--gap=-inf",
      "5",       "-1",       "0x10",     "inst.stp",  "",          " ",           "--heuristic=", "--he",
      "--help-a", "--ymodel=2", "--file=", "--timelimit=-5", "--filter", "-fab", "-hV",        "--comment=a b",
      "--output", "-o",      "--input=x", "--setcover", "--localbranching=1.5", "--cplex.memory=-1", "\xff", "-\xff"};
  // A fixed seed makes the 300 rounds produce the same vectors on every run, so a failure can be
  // reproduced; each vector has 0 to 5 words.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> args;
    int n = static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i) args.push_back(words[random() % words.size()]);
    Parsed r = parse(args);
    if (r.outcome == ProgramOptions::Outcome::Error) {
      ASSERT_FALSE(r.out.empty());
      // An Error outcome must still print exactly one line that ends with a newline.
      EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    }
    if (r.outcome == ProgramOptions::Outcome::Run) {
      // An accepted run must leave threads non-negative and gap inside [0, 1]; --gap is clamped
      // there (5 becomes 1.0, -0.5 becomes 0.0) rather than refused.
      EXPECT_GE(params.threads, 0);
      EXPECT_GE(params.gap, 0.0);
      EXPECT_LE(params.gap, 1.0);
    }
  }
}

TEST(Parameters, CopyRestoresEveryField)
{
  params = ProgramOptions::Parameters{};
  // A long name, beyond typical small-string storage, so the check covers copying a string held on
  // the heap.
  params.file = "instance-with-a-long-name-beyond-small-string.stp";
  ProgramOptions::Parameters saved = params;
  // Several fields of different types are changed after the copy, so the assignment below has to
  // restore each kind.
  params.file = "other.stp";
  params.threads = 7;
  params.mipBranching = MIPBranching::Best;
  params.locbraSeparation = 0.1;
  EXPECT_EQ(saved.file, "instance-with-a-long-name-beyond-small-string.stp");
  // Assigning the saved copy undoes all four changes: the string, the int, the enumeration and the
  // double.
  params = saved;
  EXPECT_EQ(params.file, saved.file);
  // 1, Node and 0.9 are the initial values held in the copy taken earlier.
  EXPECT_EQ(params.threads, 1);
  EXPECT_EQ(params.mipBranching, MIPBranching::Node);
  EXPECT_DOUBLE_EQ(params.locbraSeparation, 0.9);
  // Leaves a fresh record for the tests that follow.
  params = ProgramOptions::Parameters{};
}

}  // namespace
