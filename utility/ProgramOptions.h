// The parameter record of a run and the option parser that fills it.
//
// `params` is the one process-wide record of all settings. It holds its initial values from
// static initialisation on; ProgramOptions (command line plus the configuration file named by
// STPSOLVER_CONFIGURATION) overwrites it; the driver's presets adjust it; every component reads
// the fields directly. A component that changes settings for a while copies the whole record
// aside (`auto saved = params;`) and assigns it back afterwards.
//
// Field names follow the option keys: dots and dashes are dropped and the next letter is upper
// case (`mip.ls` -> mipLs, `pcstp.rootAsym` -> pcstpRootAsym, `colorful-output` ->
// colorfulOutput). A field bound to several keys carries the name of one: `threads`
// (cplex.threads), `timelimit` (cplex.timelimit), `gap` (cplex.gap), `mipHeuristic` (heuristic),
// `locbraTime` (localbranching.time, command-line localbranching), `stTime` (setcover.time,
// command-line setcover), `imbalance` (guidingSol). The configuration-file flags `localbranching`
// and `setcover` are the bool fields of those names. The log level (`verbosity`) is not here: it
// is GLOBAL_LOG_LEVEL (utility/Log.h).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "utility/Enumerations.h"

class ProgramOptions {
 public:
  // Every setting of a run, in declaration order; the comment names the option key.
  struct Parameters {
    std::string file;           // file: instance file
    std::string output;         // output: solution file to write (DIMACS challenge format)
    std::string outputsvg;      // outputsvg: drawing to write
    std::string writeaux;       // writeaux: auxiliary file to write
    std::string statisticfile;  // statisticfile: statistics record (JSON)
    std::string comment;        // comment: copied into the statistics record
    std::string input;          // input: start solution file
    std::string readsol;        // readsol
    bool parsed = false;        // set when the option parser returned normally
    int seed = 0;               // seed: negative means "use the clock" (replaced at start-up)
    int cplexOutput = 3;        // cplex.output
    int cplexMemory = 12288;    // cplex.memory (MiB)
    bool cplexExportModels = false;       // cplex.exportmodels
    bool cplexOpportunistic = false;      // cplex.opportunistic
    bool bncopt = false;                  // bncopt
    double mipCutup = -1.0;               // mip.cutup
    int rootresolve = 2;                  // rootresolve
    int threads = 1;                      // threads / cplex.threads (0: all hardware threads)
    std::int64_t timelimit = 86400;       // timelimit / cplex.timelimit (seconds)
    bool cplexDeterministicTime = false;  // cplex.deterministic_time
    double cplexTicks = 1000.0;           // cplex.ticks
    int cplexCplexcuts = 1;               // cplex.cplexcuts
    bool nocplexcuts = false;             // nocplexcuts
    int mipBncSL = 0;                     // mip.bncSL
    double gap = 0.0;                     // gap / cplex.gap, clamped to [0, 1]
    MIPAlgorithm cplexRootalgorithm = MIPAlgorithm::Concurrent;  // cplex.rootalgorithm
    MIPAlgorithm cplexNodealgorithm = MIPAlgorithm::Concurrent;  // cplex.nodealgorithm
    bool preprocessingSD = false;         // preprocessingSD
    bool preprocessingTDIST = false;      // preprocessingTDIST
    bool reductions = true;               // reductions (STP: the reduction loop before the search)
    int reductionsBound = 2;              // reductions.bound (bound-based tests in the loop)
    int reductionsBoundLarge = 8;         // reductions.boundlarge (those tests on large sparse graphs)
    bool reductionsBottleneck = true;     // reductions.bottleneck (bottleneck distance tests in the loop)
    int reductionsBottleneckNodes = 100;  // reductions.bottlenecknodes (a bottleneck search's budget in nodes of average degree)
    bool reductionsBoundFirst = true;     // reductions.boundfirst (a second bottleneck pass waits for the bound-based test)
    bool reductionsVoronoi = false;       // reductions.voronoi (nearest-vertex and short-link tests in the loop)
    bool reductionsPrizeMerge = true;     // reductions.prizemerge (prize-collecting loop: contract edges between prize nodes)
    bool reductionsPcTies = true;         // reductions.pcties (prize-collecting loop: special distances with ties)
    bool reductionsPcRoot = false;        // reductions.pcroot (unrooted prize-collecting loop: root at a node an optimal tree holds)
    int reductionsPcClasses = 16;         // reductions.pcclasses (unrooted prize-collecting bound test: rooted classes)
    bool reductionsPcFixed = true;        // reductions.pcfixed (rooted prize-collecting loop: fixed prize nodes)
    bool reductionsExtensions = false;    // reductions.extensions (arc test with extensions in the bound-based test)
    bool reductionsExtended = false;      // reductions.extended (extended tests in the bound-based test)
    bool reductionsMixedAscents = false;  // reductions.mixedascents (both orders of dual ascent in the bound-based test)
    bool reductionsGuidedTrees = true;    // reductions.guidedtrees (a tree along each ascent's reduced costs in the bound-based test)
    bool reductionsGuidedWhileLighter = true;  // reductions.guidedwhilelighter (later guided trees only while one came out lighter)
    bool reductionsTightWeights = true;   // reductions.tightweights (guided trees by weight over the ascent's tight arcs)
    int reductionsPlateau = 3;            // reductions.plateau (passes without gain that end a bound-test local search)
    // The restart: a search whose tree beats the reduction loop's by restart.gain of its value
    // stops; the loop runs again with that tree and the search goes on on what is left.
    bool restart = true;                  // restart
    double restartGain = 0.01;            // restart.gain (negative: any tree, even the loop's own)
    double restartShare = 0.25;           // restart.share (of the gap between the loop's tree and its bound)
    double restartProbe = 0.05;           // restart.probe (share of the edges a probe must delete)
    int restartEdges = 1000;              // restart.edges (working graphs of fewer edges: none)
    double restartLeft = 0.5;             // restart.left (share of the run's time that must be left)
    int restartMax = 3;                   // restart.max (restarts a run may make)
    // The search piece by piece where terminals split the reduced Steiner tree graph.
    bool pieces = true;                   // pieces
    int piecesEdges = 5000;               // pieces.edges (working graphs of fewer edges: one search)
    double piecesShare = 0.9;             // pieces.share (largest piece's share of the edges above which: one search)
    bool piecesReduce = true;             // pieces.reduce (the reduction loop on each piece before its search)
    double piecesRootRestart = 0.33;      // pieces.rootrestart (share of a piece's edges its root must fix for the search to restart without them; 0 off)
    bool piecesLog = false;               // pieces.log (each piece's engine log written once its search ends)
    bool reductionsPolish = true;         // reductions.polish (the bound test's best tree searched again with the node exchange)
    int reductionsTreeStarts = 4;         // reductions.treestarts (shortest-path trees of the bound test besides the default start)
    int reductionsAscentRoots = 3;        // reductions.ascentroots (dual ascents of the bound test)
    int reductionsUnion = 1;              // reductions.union (exact search of the union of the loop's trees, bound test again; 2: every graph)
    double reductionsUnionShare = 0.1;    // reductions.union.share (its share of the loop's time left)
    int reductionsSearchTrees = 1;        // reductions.searchtrees (of those, the lightest that get a local search)
    bool backmap = false;                 // backmap
    bool daBoundreductions = false;       // da.boundreductions
    bool mipDa = false;                   // mip.da
    bool presetsIncidence = true;         // presets.incidence (no dual-ascent rows and node cut rounds stopped at 0.1 % where edges at terminals are dear)
    bool daCutpool = false;               // da.cutpool
    bool daFastcuts = false;              // da.fastcuts
    int daStartbasis = 0;                 // da.startbasis
    bool keepaux = false;                 // keepaux
    bool noaux = false;                   // noaux
    bool primaldualinit = false;          // primaldualinit
    bool daFast = false;                  // da.fast
    int daGuided = 0;                     // da.guided
    MIPBranching mipBranching = MIPBranching::Node;  // mip.branching
    bool mipBralearn = false;             // mip.bralearn
    bool pcstpSeparateroota = true;       // pcstp.separateroota
    int mipSeparateflow = 0;              // mip.separateflow
    int mipSeparategsec = 0;              // mip.separategsec
    long long mipSeparategsecModelarcs = -1;  // mip.separategsec.modelarcs (Steiner tree graphs with separated two-node rows and the ascent's cuts as model rows: most arcs of a sparse working graph whose two-node rows are model rows all the same; 0: none; -1: the presets' choice)
    int mipSeparatecycle = 0;             // mip.separatecycle
    bool pcstpSeparationPerturbe = true;  // pcstp.separation.perturbe
    bool mipAddallcuts = false;           // mip.addallcuts
    bool mipComponent = true;             // mip.component
    bool mipUsercuts = true;              // mip.usercuts
    int mipRootinterior = 3000;           // mip.rootinterior (0 or -1: off; N: after N pivots)
    double mipRootinteriorRatio = 2.0;    // mip.rootinterior.ratio (a barrier round's wall seconds against the last re-solve's, until one has found its point)
    bool mipNodefixing = true;            // mip.nodefixing (reduced-cost fixing for the subtree of every node below the root)
    bool mipCarryweights = true;          // mip.carryweights (the dual simplex's pricing weights carry over new and removed cut rows)
    int mipRootinteriorMaxrows = 15000;   // mip.rootinterior.maxrows (no interior rounds on a root LP of more rows; 0: no limit)
    double mipRootinteriorGodense = 1.0;  // mip.rootinterior.godense (dense share past which a root barrier round factorizes densely; 0: CLP's barrier, 0.7)
    int mipRootinteriorIterations = 20;   // mip.rootinterior.iterations (barrier iterations of a root interior round; 0: to the optimum)
    bool mipNestedlazy = false;           // mip.nestedlazy
    bool pcstpGreateronecut = true;       // pcstp.greateronecut
    double mipCreepflow = 1e-05;          // mip.creepflow
    double mipSeparationTailoff = 0.0;    // mip.separation.tailoff
    int mipSeparationTailoffcnt = 3;      // mip.separation.tailoffcnt
    double mipSeparationTailoffgap = 0.0; // mip.separation.tailoffgap (0: off; a share of what is left to the incumbent)
    int mipSeparationTailoffnear = -1;    // mip.separation.tailoffnear (-1: by the preset; 0: off)
    int mipNodecuts = -1;                 // mip.nodecuts (0: root only; -1: the preset's choice)
    double mipNodecutsTailoff = -1.0;     // mip.nodecuts.tailoff (a node's rounds stop below this relative gain; -1: the preset's choice)
    int terminaldp = 14;                  // terminaldp (0: never)
    int mipSupportsearch = 1;             // mip.supportsearch (0: off; 2: every heuristic run)
    double mipSupportsearchCap = 2.0;     // mip.supportsearch.cap (point nodes per best-tree node; 0: all)
    int startRecombine = 0;               // start.recombine (trees recombined by an exact search before the LP; 0: off)
    int startRecombineWidth = 5;          // start.recombine.width (lightest trees whose nodes span the search)
    int startRecombineNodes = 2000;       // start.recombine.nodes (the least working-graph nodes for it)
    double startRecombineDegree = 2.5;    // start.recombine.degree (the most edges a node for it; 0: any)
    double mipHeurshare = 0.0;            // mip.heurshare (0: off; share of the engine's LP work for extra LP-guided starts)
    int terminaldpPruned = 40;            // terminaldp.pruned (0: never)
    int terminaldpPrunedNodes = 500;      // terminaldp.pruned.nodes (the least working-graph nodes for it)
    int terminaldpPrunedFew = 52;         // terminaldp.pruned.few (its terminals where they are under 2 % of the nodes)
    double terminaldpPrunedArcs = 5.0;    // terminaldp.pruned.arcs (the most arcs a node of its working graph; 0: any)
    double terminaldpPrunedDear = 100.0;  // terminaldp.pruned.dear (no pruned program where arcs at terminals are this many times as dear; 0: any)
    bool mipSymmetry = true;              // mip.symmetry (rows that keep one tree of each symmetric class)
    int mipDeferrows = 0;                 // mip.deferrows (0: by instance kind; -1: none; 1: two-node rows, 2: also flow-balance rows enter LPs when violated)
    int mipDacutsLeave = -1;              // mip.dacuts.leave (Steiner tree arc-and-node model: the dual ascent's rows may leave the LPs while slack; -1: by instance kind, 0 no, 1 yes)
    int mipDacutsDense = -1;              // mip.dacuts.dense (Steiner tree arc-and-node model: the dual ascent's rows of more arcs than this enter an LP only when violated; 0: every one stays; -1: by instance kind)
    int mipModelrowsLeave = 0;            // mip.modelrows.leave (arc-and-node model: flow-balance and two-node rows kept in the LPs leave an LP once slack; 0 no, 1 yes)
    double mipDeferrowsAscent = std::numeric_limits<double>::infinity();  // mip.deferrows.ascent (Steiner tree graphs: the deferred two-node rows of edges both of whose arcs have an ascent reduced cost of at most this share of the gap stay in every LP; inf: all; negative: none)
    int mipRootpathfix = 1;               // mip.rootpathfix (0 off; 1 on graphs of at least 2000 arcs past the ascent's bound; 2 always)
    bool mipMostviolated = false;         // mip.mostviolated
    int mipMaxcuts = -1;                  // mip.maxcuts
    int mipMaxcutsLarge = 75;             // mip.maxcuts.large (with mip.maxcuts -1: the limit on Steiner tree graphs of at least 20,000 arcs; 0: none)
    int mipMaxcutsterm = 1;               // mip.maxcutsterm
    double mipSeparationThreshold = 0.5;  // mip.separation.threshold
    double locbraSeparation = 0.9;        // locbra.separation (0.5 once a configuration file is read)
    MIPVioloation pcstpMostviolated = MIPVioloation::None;  // pcstp.mostviolated
    bool mipBackcuts = true;              // mip.backcuts
    bool mipForwardcuts = false;          // mip.forwardcuts
    int mipRootslackage = 3;              // mip.rootslackage (root LP solves a pool row may stay slack before it leaves the LP)
    double mipSmallrowviolation = 0.0;    // mip.smallrowviolation (least violation of a separated two-node or flow-balance row)
    double mipInout = -1.0;               // mip.inout (share of the stabilising point in the root's separation point; 0: off; -1: preset's choice)
    bool mipCutstats = false;             // mip.cutstats (a line per separation call: rows made and their arcs)
    bool mipCutpool = true;               // mip.cutpool
    bool mipSolpool = false;              // mip.solpool
    bool pcstpRootAsym = true;            // pcstp.rootAsym
    bool pcstpNosingletermsol = true;     // pcstp.nosingletermsol
    int ymodel = 0;                       // ymodel
    bool mipDacuts = true;                // mip.dacuts
    bool locbra = false;                  // locbra
    int locbraK = 10;                     // locbra.k
    int locbraKInc = 10;                  // locbra.k.inc
    int locbraIterations = 999999;        // locbra.iterations
    int locbraType = 1;                   // locbra.type
    int locbraRestarts = 999999;          // locbra.restarts
    int locbraTime = -1;                  // locbra.time / localbranching.time / command-line localbranching
    unsigned locbraLimitTime = 60;        // locbra.limit.time
    unsigned locbraLimitSol = 2;          // locbra.limit.sol
    unsigned locbraLimitNode = 99999999;  // locbra.limit.node
    unsigned locbraLimitK = 30;           // locbra.limit.k
    int locbraPtype = 0;                  // locbra.ptype
    bool locbraBadn = false;              // locbra.badn
    int locbraRecombine = -1;             // locbra.recombine
    bool locbraReduce = false;            // locbra.reduce
    bool mipSkip = false;                 // mip.skip
    int filter = 1;                       // filter
    int pcstpDa = 0;                      // pcstp.da
    bool pcstpRealterminals = true;       // pcstp.realterminals
    bool colorfulOutput = false;          // colorful-output (set from the terminal test first)
    bool cplexNodefile = false;           // cplex.nodefile
    int cplexTreesize = 12288;            // cplex.treesize
    bool recombine = false;               // recombine
    int recombineType = 1;                // recombine.type
    int recombineSol = 0;                 // recombine.sol
    int recombineLimitTime = 60;          // recombine.limit.time
    int recombineLimitSol = 0;            // recombine.limit.sol
    int roots = 10;                       // roots
    int mipHeuristicroots = 1;            // mip.heuristicroots
    bool mipHeuristic = true;             // mip.heuristic / heuristic
    double woffset = -1.0;                // woffset
    int wscheme = -1;                     // wscheme
    int mipHeurcbfreq = 100;              // mip.heurcbfreq
    int mipHeurcbfreqinc = 0;             // mip.heurcbfreqinc
    int mipRootheurcbfreq = 1;            // mip.rootheurcbfreq
    bool mipSupporttrees = true;          // mip.supporttrees
    bool mipHeurstart = true;             // mip.heurstart
    bool pcstpStartrecomb = false;        // pcstp.startrecomb
    int pcstpTiewalk = -1;                // pcstp.tiewalk
    int pcstpLpwalk = -1;                 // pcstp.lpwalk
    int pcstpStartsearches = 2;           // pcstp.startsearches
    bool startreduce = false;             // startreduce
    bool pch = false;                     // pch
    int partitions = 1;                   // partitions
    double imbalance = 1.0;               // imbalance / guidingSol
    int pchTime = 60;                     // pch.time
    bool mipLs = false;                   // mip.ls
    bool lsKeypath = true;                // ls.keypath
    bool lsMstnodeinsrem = true;          // ls.mstnodeinsrem
    bool lsDtreenodeins = false;          // ls.dtreenodeins
    bool lsKeynode = true;                // ls.keynode
    bool lsAllowequalexchange = false;    // ls.allowequalexchange
    int lsIterations = 20;                // ls.iterations
    int stMode = -1;                      // st.mode
    int stTime = -1;                      // st.time / setcover.time / command-line setcover
    bool stPerturb = false;               // st.perturb
    int stIterations = 1;                 // st.iterations
    bool showProgress = true;             // no option: progress lines of the solvers
    bool setcover = false;                // configuration-file flag setcover
    bool localbranching = false;          // configuration-file flag localbranching
    ProblemType problemtype = ProblemType::Unknown;  // problemtype
  };

  // What the parser decided; the driver turns it into the exit status.
  enum class Outcome {
    Run,      // settings stored, params.parsed is true
    Help,     // a help listing was printed
    Version,  // the version report was printed
    Error     // an option error was printed (one line on standard output)
  };

  // Parses the command line and the configuration file into `params` and prints the help
  // listing, the version report or the error text where one applies. Never ends the process.
  ProgramOptions(int argc, char const** argv);
  virtual ~ProgramOptions() = default;

  Outcome outcome() const { return outcome_; }

 private:
  Outcome outcome_ = Outcome::Run;
};

// The process-wide parameter record.
extern ProgramOptions::Parameters params;
