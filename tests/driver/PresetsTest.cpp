// The exact preset: the root tail-off by problem type and density, and where the flow-balance rows
// are separated, where the dual ascent's rows stay out of the search or wait in the cut pool, and
// where the root separates at a stabilised point.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/Presets.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "utility/ProgramOptions.h"

namespace {

enum class Kind { STP, PCSTP, RPCSTP, MWCS };

// A complete graph on n nodes (n(n-1)/2 edges, (n-1)/2 edges a node) of weights 1 to 3, with
// every second node a terminal (prize 2; node weight 2 or -1 for MWCS, node 1 the root).
std::string completeGraph(Kind kind, int n) {
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"k\"\n";
  if (kind == Kind::PCSTP) f << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  if (kind == Kind::RPCSTP) f << "Problem \"Rooted Prize-Collecting Steiner Problem in Graphs\"\n";
  f << "END\nSECTION Graph\nNodes " << n << "\nEdges " << n * (n - 1) / 2 << "\n";
  for (int u = 1; u <= n; ++u) {
    for (int v = u + 1; v <= n; ++v) {
      f << "E " << u << " " << v;
      if (kind != Kind::MWCS) f << " " << 1 + (u + v) % 3;
      f << "\n";
    }
  }
  f << "END\nSECTION Terminals\n";
  if (kind == Kind::MWCS) {
    f << "Terminals " << n << "\n";
    for (int v = 1; v <= n; ++v) f << "T " << v << " " << (v % 2 == 1 ? 2 : -1) << "\n";
  } else {
    const int listed = (n + 1) / 2;
    f << "Terminals " << listed << "\n";
    if (kind == Kind::RPCSTP) f << "RootP 1\n";
    for (int v = kind == Kind::RPCSTP ? 3 : 1; v <= n; v += 2) {
      f << (kind == Kind::STP ? "T " : "TP ") << v << (kind == Kind::STP ? "" : " 2") << "\n";
    }
  }
  f << "END\nEOF\n";
  return f.str();
}

struct TailoffSettings {
  double tailoff;
  double gapShare;
  int rounds;
  int nearRounds;  // rounds left once the bound is a unit below the incumbent and stays
};

// The exact preset on the instance as the program measures it; the parameter record is restored
// afterwards.
TailoffSettings presetTailoff(Kind kind, int n) {
  const ProgramOptions::Parameters saved = params;
  std::istringstream in(completeGraph(kind, n));
  STPInstance inst = STPLoader::readFile(in, "k.stp");
  // As the program measures it: MWCS transformed first.
  if (kind == Kind::MWCS) inst.transformMWCS2PCSTP();
  inst.calcConnectedComponents();
  inst.calcRealTerminals();
  inst.calcMetrics();
  modePlainBnC(&inst);
  const TailoffSettings s{params.mipSeparationTailoff, params.mipSeparationTailoffgap, params.mipSeparationTailoffcnt,
                          params.mipSeparationTailoffnear};
  params = saved;
  return s;
}

}  // namespace

// Dense unrooted prize-collecting graphs (MWCS is read as one) keep the tail-off with the share
// of the gap and 20 rounds; dense Steiner tree graphs keep the rule on the bound alone (25
// rounds, 3 when very dense); rooted and sparse graphs have none.
TEST(Presets, RootTailoffByTypeAndDensity) {
  struct Case {
    const char* name;
    Kind kind;
    int n;  // complete graph: density (n - 1) / 2
    TailoffSettings expected;
  };
  const int plain = ProgramOptions::Parameters{}.mipSeparationTailoffcnt;
  const Case cases[] = {
      {"dense PCSTP", Kind::PCSTP, 8, {0.001, 0.05, 20, 3}},
      {"very dense PCSTP", Kind::PCSTP, 13, {0.001, 0.05, 20, 3}},
      {"very dense MWCS", Kind::MWCS, 13, {0.001, 0.05, 20, 3}},
      {"dense RPCSTP", Kind::RPCSTP, 8, {0.0, 0.0, 25, 0}},
      {"sparse PCSTP", Kind::PCSTP, 5, {0.0, 0.0, plain, 0}},
      {"dense STP", Kind::STP, 8, {0.001, 0.0, 25, 0}},
      {"very dense STP", Kind::STP, 13, {0.001, 0.0, plain, 0}},
      {"sparse STP", Kind::STP, 5, {0.0, 0.0, plain, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TailoffSettings s = presetTailoff(c.kind, c.n);
    EXPECT_DOUBLE_EQ(s.tailoff, c.expected.tailoff);
    EXPECT_DOUBLE_EQ(s.gapShare, c.expected.gapShare);
    EXPECT_EQ(s.rounds, c.expected.rounds);
    EXPECT_EQ(s.nearRounds, c.expected.nearRounds);
  }
}

namespace {

// The cube of dimension 3 (nodes 1-8 for the words 0-7, edges between words one bit apart) with
// the given terminals, as a Steiner tree or prize-collecting instance; weights 1 (uniform) or
// 10 to 13.
std::string cube(const std::vector<int>& words, bool uniform, bool prizes) {
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"cube\"\n";
  if (prizes) f << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  f << "END\nSECTION Graph\nNodes 8\nEdges 12\n";
  for (int v = 0; v < 8; ++v) {
    for (int bit = 1; bit < 8; bit <<= 1) {
      if ((v & bit) == 0) f << "E " << v + 1 << " " << (v | bit) + 1 << " " << (uniform ? 1 : 10 + (v + bit) % 4) << "\n";
    }
  }
  f << "END\nSECTION Terminals\nTerminals " << words.size() << "\n";
  for (int w : words) f << (prizes ? "TP " : "T ") << w + 1 << (prizes ? " 20" : "") << "\n";
  f << "END\nEOF\n";
  return f.str();
}

// The exact preset run on the instance in `text`: `configure` sets options before it, `chosen`
// reads what it chose; the program's options are restored after.
template <class Configure, class Chosen>
auto presetChoice(const std::string& text, Configure configure, Chosen chosen) {
  const ProgramOptions::Parameters saved = params;
  configure();
  std::istringstream in(text);
  STPInstance inst = STPLoader::readFile(in, "preset.stp");
  inst.calcConnectedComponents();
  inst.calcRealTerminals();
  inst.calcMetrics();
  modePlainBnC(&inst);
  const auto result = chosen();
  params = saved;
  return result;
}

int presetSeparateflow(const std::string& text, int configured) {
  return presetChoice(text, [&] { params.mipSeparateflow = configured; }, [] { return params.mipSeparateflow; });
}

}  // namespace

// The rounds left near the incumbent: the preset chooses only when the configuration left the
// option at -1; a value given (0 turns the rule off) stays on every graph.
TEST(Presets, TailoffNearKeepsAConfiguredValue) {
  struct Case {
    const char* name;
    Kind kind;
    int configured, expected;
  };
  const Case cases[] = {
      {"dense PCSTP, the preset's choice", Kind::PCSTP, -1, 3},
      {"dense PCSTP, off", Kind::PCSTP, 0, 0},
      {"dense PCSTP, 7 rounds", Kind::PCSTP, 7, 7},
      {"dense STP, 7 rounds", Kind::STP, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int chosen = presetChoice(completeGraph(c.kind, 8), [&] { params.mipSeparationTailoffnear = c.configured; },
                                    [] { return params.mipSeparationTailoffnear; });
    EXPECT_EQ(chosen, c.expected);
  }
}

// The flow-balance rows leave the model only on Steiner tree graphs of unequal weights whose
// every edge joins a terminal and a non-terminal (the words of even weight of a cube); a
// configuration that keeps them out altogether (2) is left alone.
TEST(Presets, FlowBalanceRowsSeparatedOnTerminalBipartiteGraphs) {
  const std::vector<int> even{0, 3, 5, 6}, notBipartite{0, 1, 3, 5, 6};
  struct Case {
    const char* name;
    std::vector<int> terminals;
    bool uniform, prizes;
    int configured, expected;
  };
  const Case cases[] = {
      {"even words, unequal weights", even, false, false, 0, 1},
      {"even words, unit weights", even, true, false, 0, 0},
      {"two adjacent terminals", notBipartite, false, false, 0, 0},
      {"prize-collecting", even, false, true, 0, 0},
      {"rows kept out by the configuration", even, false, false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(presetSeparateflow(cube(c.terminals, c.uniform, c.prizes), c.configured), c.expected);
  }
}

namespace {

// A ring of 8 nodes with chords to the node three on, terminals 1, 4 and 7: edges with a
// terminal end weigh `dear`, the others 10.
std::string ringWithDearTerminalEdges(int dear, bool prizes) {
  const auto terminal = [](int v) { return v == 1 || v == 4 || v == 7; };
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"ring\"\n";
  if (prizes) f << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  f << "END\nSECTION Graph\nNodes 8\nEdges 16\n";
  for (int v = 1; v <= 8; ++v) {
    for (int step : {1, 3}) {
      const int w = (v - 1 + step) % 8 + 1;
      f << "E " << v << " " << w << " " << (terminal(v) || terminal(w) ? dear : 10) << "\n";
    }
  }
  f << "END\nSECTION Terminals\nTerminals 3\n";
  for (int v : {1, 4, 7}) f << (prizes ? "TP " : "T ") << v << (prizes ? " 50" : "") << "\n";
  f << "END\nEOF\n";
  return f.str();
}

bool presetDualAscent(const std::string& text, bool incidenceRule) {
  return presetChoice(text, [&] { params.presetsIncidence = incidenceRule; }, [] { return params.mipDa; });
}

}  // namespace

// The dual ascent's rows stay out of the search of Steiner tree graphs whose edges at terminals
// weigh 1.5 to 2.5 times the others on average (presets.incidence); prize-collecting graphs keep
// their ascent, and so does every graph with the rule off.
TEST(Presets, DualAscentLeftOutWhereEdgesAtTerminalsAreDear) {
  struct Case {
    const char* name;
    int dear;
    bool prizes, rule, expected;
  };
  const Case cases[] = {
      {"twice the others", 20, false, true, false},
      {"exactly 1.5 times", 15, false, true, false},
      {"1.4 times", 14, false, true, true},
      {"exactly 2.5 times", 25, false, true, false},
      {"2.6 times", 26, false, true, true},
      {"rule off", 20, false, false, true},
      {"prize-collecting", 20, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(presetDualAscent(ringWithDearTerminalEdges(c.dear, c.prizes), c.rule), c.expected);
  }
}

// On the same Steiner tree graphs a node below the root stops its cut rounds once one lifts its LP
// value by less than 0.1 % (mip.nodecuts.tailoff) where the configuration leaves the choice to the
// preset (-1); a configured share stays, and the other ratios, prize-collecting graphs and the
// rule switched off keep the handler's own 0.01 % (-1).
TEST(Presets, NodeCutTailoffWhereEdgesAtTerminalsAreDear) {
  struct Case {
    const char* name;
    int dear;
    bool prizes, rule;
    double configured, expected;
  };
  const Case cases[] = {
      {"twice the others", 20, false, true, -1.0, 1e-3},
      {"exactly 1.5 times", 15, false, true, -1.0, 1e-3},
      {"exactly 2.5 times", 25, false, true, -1.0, 1e-3},
      {"1.4 times", 14, false, true, -1.0, -1.0},
      {"2.6 times", 26, false, true, -1.0, -1.0},
      {"a share configured", 20, false, true, 0.02, 0.02},
      {"0 configured", 20, false, true, 0.0, 0.0},
      {"rule off", 20, false, false, -1.0, -1.0},
      {"prize-collecting", 20, true, true, -1.0, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double chosen = presetChoice(
        ringWithDearTerminalEdges(c.dear, c.prizes),
        [&] {
          params.presetsIncidence = c.rule;
          params.mipNodecutsTailoff = c.configured;
        },
        [] { return params.mipNodecutsTailoff; });
    EXPECT_EQ(chosen, c.expected);
  }
}

// The root separates at a stabilised point (mip.inout 0.5) on Steiner tree graphs whose edges at
// terminals weigh at least 100 times the others on average (group-like graphs); elsewhere it is
// off, and a configured share stays on every graph.
TEST(Presets, InOutSeparationWhereEdgesAtTerminalsAreFarDearer) {
  struct Case {
    const char* name;
    int dear;
    bool prizes;
    double configured, expected;
  };
  const Case cases[] = {
      {"exactly 100 times", 1000, false, -1.0, 0.5},
      {"99 times", 990, false, -1.0, 0.0},
      {"10000 times", 100000, false, -1.0, 0.5},
      {"prize-collecting", 1000, true, -1.0, 0.0},
      {"off by the configuration", 1000, false, 0.0, 0.0},
      {"a share given on a plain graph", 20, false, 0.3, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double chosen = presetChoice(ringWithDearTerminalEdges(c.dear, c.prizes), [&] { params.mipInout = c.configured; },
                                       [] { return params.mipInout; });
    EXPECT_DOUBLE_EQ(chosen, c.expected);
  }
}

// The dual ascent's rows leave the LPs while slack (mip.dacuts.leave 1) on the same group-like
// Steiner tree graphs; elsewhere they stay, and a configured value holds on every graph.
TEST(Presets, AscentRowsLeaveWhereEdgesAtTerminalsAreFarDearer) {
  struct Case {
    const char* name;
    int dear;
    bool prizes;
    int configured, expected;
  };
  const Case cases[] = {
      {"exactly 100 times", 1000, false, -1, 1},
      {"99 times", 990, false, -1, 0},
      {"10000 times", 100000, false, -1, 1},
      {"prize-collecting", 1000, true, -1, 0},
      {"off by the configuration", 1000, false, 0, 0},
      {"on by the configuration on a plain graph", 20, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int chosen = presetChoice(ringWithDearTerminalEdges(c.dear, c.prizes), [&] { params.mipDacutsLeave = c.configured; },
                                    [] { return params.mipDacutsLeave; });
    EXPECT_EQ(chosen, c.expected);
  }
}

namespace {

// A grid of `columns` x 25 nodes with `terminals` terminals spread over it (not under 1 % of the
// nodes): horizontal edges weigh 5 and vertical ones 13 (`third`: one horizontal edge weighs 7),
// or with `dear` every edge at a terminal weighs `dear` and every other 1.
std::string twoWeightGrid(int columns, int terminals, bool third, int dear, bool prizes) {
  const int rows = 25;
  const int n = columns * rows;
  const auto id = [&](int x, int y) { return y * columns + x + 1; };
  std::vector<bool> terminal(static_cast<std::size_t>(n) + 1, false);
  for (int i = 0; i < terminals; ++i) terminal[static_cast<std::size_t>(1 + i * (n / terminals))] = true;
  std::ostringstream edges;
  int m = 0;
  const auto edge = [&](int u, int v, int w) {
    if (dear > 0) w = terminal[static_cast<std::size_t>(u)] || terminal[static_cast<std::size_t>(v)] ? dear : 1;
    edges << "E " << u << " " << v << " " << w << "\n";
    ++m;
  };
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      if (x + 1 < columns) edge(id(x, y), id(x + 1, y), third && x == 0 && y == 0 ? 7 : 5);
      if (y + 1 < rows) edge(id(x, y), id(x, y + 1), 13);
    }
  }
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"grid\"\n";
  if (prizes) f << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  f << "END\nSECTION Graph\nNodes " << n << "\nEdges " << m << "\n" << edges.str();
  f << "END\nSECTION Terminals\nTerminals " << terminals << "\n";
  for (int v = 1; v <= n; ++v) {
    if (terminal[static_cast<std::size_t>(v)]) f << (prizes ? "TP " : "T ") << v << (prizes ? " 50" : "") << "\n";
  }
  f << "END\nEOF\n";
  return f.str();
}

}  // namespace

// The dual ascent's rows wait in the cut pool on sparse Steiner tree graphs of exactly two edge
// weights from 1,000 nodes and 40 terminals on, unless the edges at terminals are the dear ones
// (group-like) or the configuration starts the root LP from the ascent's basis (da.startbasis 2).
TEST(Presets, AscentRowsPooledOnLargeTwoWeightGraphs) {
  struct Case {
    const char* name;
    int columns, terminals;
    bool third;
    int dear;
    bool prizes;
    int startbasis;
    bool expected;
  };
  const Case cases[] = {
      {"1,000 nodes and 40 terminals, weights 5 and 13", 40, 40, false, 0, false, 0, true},
      {"975 nodes", 39, 40, false, 0, false, 0, false},
      {"39 terminals", 40, 39, false, 0, false, 0, false},
      {"a third weight", 40, 40, true, 0, false, 0, false},
      {"edges at terminals 1,000 times as dear", 40, 40, false, 1000, false, 0, false},
      {"edges at terminals 5 times as dear", 40, 40, false, 5, false, 0, true},
      {"prize-collecting", 40, 40, false, 0, true, 0, false},
      {"root LP from the ascent's basis", 40, 40, false, 0, false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string grid = twoWeightGrid(c.columns, c.terminals, c.third, c.dear, c.prizes);
    const bool pooled =
        presetChoice(grid, [&] { params.daStartbasis = c.startbasis; }, [] { return params.daCutpool; });
    EXPECT_EQ(pooled, c.expected);
  }
}

namespace {

// The hypercube of dimension `dim` (words 0 to 2^dim - 1, edges between words one bit apart) with
// a prize of 2 (or as Steiner tree terminals) on every word that is a multiple of `every`;
// weights 1 (uniform) or 1 and 2 by the lower bit of the edge.
std::string hypercube(int dim, int every, bool uniform, bool prizes) {
  const int n = 1 << dim;
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"hc\"\n";
  if (prizes) f << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  f << "END\nSECTION Graph\nNodes " << n << "\nEdges " << n * dim / 2 << "\n";
  for (int v = 0; v < n; ++v) {
    for (int bit = 1; bit < n; bit <<= 1) {
      if ((v & bit) == 0) f << "E " << v + 1 << " " << (v | bit) + 1 << " " << (uniform ? 1 : 1 + (v & 1)) << "\n";
    }
  }
  f << "END\nSECTION Terminals\nTerminals " << (n + every - 1) / every << "\n";
  for (int v = 0; v < n; v += every) f << (prizes ? "TP " : "T ") << v + 1 << (prizes ? " 2" : "") << "\n";
  f << "END\nEOF\n";
  return f.str();
}

}  // namespace

// User cuts at every node below the root on uniform prize-collecting graphs of 500 nodes or more
// with prizes on fewer than a quarter of them (the graphs that take the arc model), unless the
// configuration chose a depth; elsewhere the automatic choice (-1) stays.
TEST(Presets, NodeCutsEverywhereOnLargeUniformPrizeGraphs) {
  struct Case {
    const char* name;
    int dim, every;
    bool uniform, prizes;
    int configured, expected;
  };
  const Case cases[] = {
      {"512 nodes, prizes on an eighth", 9, 8, true, true, -1, 1},
      {"512 nodes, prizes on an eighth, root only configured", 9, 8, true, true, 0, 0},
      {"512 nodes, prizes on an eighth, every third depth configured", 9, 8, true, true, 3, 3},
      {"512 nodes, prizes on half", 9, 2, true, true, -1, -1},
      {"256 nodes", 8, 8, true, true, -1, -1},
      {"512 nodes, weights 1 and 2", 9, 8, false, true, -1, -1},
      {"512 nodes, Steiner tree", 9, 8, true, false, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int chosen = presetChoice(hypercube(c.dim, c.every, c.uniform, c.prizes),
                                    [&] { params.mipNodecuts = c.configured; }, [] { return params.mipNodecuts; });
    EXPECT_EQ(chosen, c.expected);
  }
}

namespace {

// A ladder of n nodes (two rails joined by rungs, about 1.5 edges a node) with weights 1 to 3
// and every `every`-th node a terminal.
std::string ladder(int n, int every) {
  std::ostringstream edges;
  int m = 0;
  const int half = n / 2;
  for (int i = 0; i < half; ++i) {
    for (int rail : {0, 1}) {
      const int v = rail * half + i + 1;
      if (i + 1 < half) {
        edges << "E " << v << " " << v + 1 << " " << 1 + (i + rail) % 3 << "\n";
        ++m;
      }
    }
    edges << "E " << i + 1 << " " << half + i + 1 << " " << 2 + i % 2 << "\n";
    ++m;
  }
  std::ostringstream f;
  f << "33D32945 STP File, STP Format Version 1.0\nSECTION Comment\nName \"ladder\"\nEND\n";
  f << "SECTION Graph\nNodes " << 2 * half << "\nEdges " << m << "\n" << edges.str() << "END\n";
  std::vector<int> terminals;
  for (int v = 1; v <= 2 * half; v += every) terminals.push_back(v);
  f << "SECTION Terminals\nTerminals " << terminals.size() << "\n";
  for (int t : terminals) f << "T " << t << "\n";
  f << "END\nEOF\n";
  return f.str();
}

}  // namespace

// The ascent's rows of more than 50 arcs wait in the engine's pool (mip.dacuts.dense) on large
// sparse Steiner tree graphs of few terminals (more than 10,000 nodes, under a tenth of them
// terminals); elsewhere every row stays in the LPs, and a configured value holds on every graph.
TEST(Presets, DenseAscentRowsPooledOnLargeSparseGraphs) {
  struct Case {
    const char* name;
    int nodes, every;
    int configured, expected;
  };
  const Case cases[] = {
      {"12,000 nodes, a terminal in 100", 12000, 100, -1, 50},
      {"10,000 nodes", 10000, 100, -1, 0},
      {"a terminal in 5", 12000, 5, -1, 0},
      {"off by the configuration", 12000, 100, 0, 0},
      {"a threshold given on a small graph", 2000, 100, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int chosen = presetChoice(ladder(c.nodes, c.every), [&] { params.mipDacutsDense = c.configured; },
                                    [] { return params.mipDacutsDense; });
    EXPECT_EQ(chosen, c.expected);
  }
}
