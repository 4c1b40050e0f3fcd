// The drawing of an instance (SVG through Graphviz) and of a working graph (GML): colours,
// sizes, labels and positions as the drawing sets them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "TestInstances.h"
#include "io/Drawing.h"

namespace {

using namespace testinstances;

// The fill colour, the centre and size of the bounding box of the node's polygon points, and the
// text of the node label if it has one.
struct SvgNode {
  std::string fill;
  double cx = 0, cy = 0, width = 0, height = 0;
  std::string label;
};

// Node boxes of a Graphviz SVG by node index (the node's title).
std::map<int, SvgNode> svgNodes(const std::string& svg)
{
  std::map<int, SvgNode> nodes;
  // Matches a node group: group 1 is the title (the node index), group 2 the polygon fill and
  // group 3 its points. The text element after it is optional, so group 5 is empty when the node
  // has no label.
  const std::regex box(
      "class=\"node\">\\n<title>(\\d+)</title>\\n<polygon fill=\"([^\"]+)\" stroke=\"[^\"]+\" points=\"([^\"]+)\"/>"
      "(\\n<text[^>]*>([^<]*)</text>)?");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), box); it != std::sregex_iterator(); ++it) {
    SvgNode n;
    n.fill = (*it)[2];
    // The points are "x,y" pairs separated by spaces, and the comma is read into a separate char.
    // For points 0,0 100,0 100,-10 0,-10 the box has centre (50, −5), width 100 and height 10.
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    std::istringstream points((*it)[3].str());
    double x, y;
    char comma;
    while (points >> x >> comma >> y) {
      minX = std::min(minX, x);
      maxX = std::max(maxX, x);
      minY = std::min(minY, y);
      maxY = std::max(maxY, y);
    }
    n.cx = (minX + maxX) / 2;
    n.cy = (minY + maxY) / 2;
    n.width = maxX - minX;
    n.height = maxY - minY;
    n.label = (*it)[5];
    nodes[std::stoi((*it)[1])] = n;
  }
  return nodes;
}

// Stroke colour of each edge path, keyed by "s--t" (node indices).
std::map<std::string, std::string> svgEdgeStrokes(const std::string& svg)
{
  std::map<std::string, std::string> edges;
  // Graphviz writes the hyphens of an edge title as &#45;, so the edge 0--1 appears as
  // 0&#45;&#45;1; group 3 is the stroke colour of the edge's path.
  const std::regex path("<title>(\\d+)&#45;&#45;(\\d+)</title>\\n<path fill=\"none\" stroke=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path); it != std::sregex_iterator(); ++it) {
    edges[(*it)[1].str() + "--" + (*it)[2].str()] = (*it)[3];
  }
  return edges;
}

// Terminals 1 and 3 of the path 1-2-3, node 4 hangs off 3; terminals are real.
void smallInstance(STPInstance& inst)
{
  // The instance numbers its nodes 1 to 4, but the drawing uses node indices 0 to 3, so terminal 1
  // appears as node 0 in the SVG.
  fill(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {1, 3});
  inst.createDiGraphs(nullptr);
  // The drawing gives real terminals the large box; in this instance every terminal is real.
  for (vgraph::node v : inst.terminals.nodes()) {
    inst.realTerminal[v] = true;
  }
}

class DrawingSvg : public ::testing::Test {
 protected:
  TempDir dir{"drawing"};
};

TEST_F(DrawingSvg, CoordinatesAreScaledBy25AndNoLayoutRuns)
{
  STPInstance inst;
  smallInstance(inst);
  inst.hasCoordinates = true;
  // Expected offsets from node 0: 4.9 gives 4 × 25 = 100 in x, 2.5 gives 2 × 25 = 50, shown as −50
  // because SVG's y points down, and −1.2 gives −1 × 25 = −25.
  const std::pair<double, double> coordinates[] = {{0.0, 0.0}, {4.9, 0.0}, {0.0, 2.5}, {-1.2, 1.0}};
  int i = 0;
  for (vgraph::node v : inst.graph.nodes) {
    inst.coordinates[v] = coordinates[i++];
  }
  bool called = false;
  const std::string file = dir.file("coords.svg");
  // The layout callback only records that it ran; with coordinates it must not run at all.
  Drawing::draw(inst, file, nullptr, [&called](GraphAttributes&) { called = true; });
  EXPECT_FALSE(called);
  const auto nodes = svgNodes(slurp(file));
  ASSERT_EQ(nodes.size(), 4u);
  // Whole-number parts times 25; SVG's y axis points down.
  EXPECT_NEAR(nodes.at(1).cx - nodes.at(0).cx, 100.0, 0.01);
  EXPECT_NEAR(nodes.at(1).cy - nodes.at(0).cy, 0.0, 0.01);
  EXPECT_NEAR(nodes.at(2).cy - nodes.at(0).cy, -50.0, 0.01);
  EXPECT_NEAR(nodes.at(3).cx - nodes.at(0).cx, -25.0, 0.01);
  // An empty layout function is never called either.
  EXPECT_NO_THROW(Drawing::draw(inst, file, nullptr, Drawing::LayoutFunction()));
}

TEST_F(DrawingSvg, WithoutCoordinatesTheLayoutPlacesTheNodes)
{
  STPInstance inst;
  smallInstance(inst);
  const std::string file = dir.file("layout.svg");
  // The layout puts nodes 200 apart by index, so nodes 1 and 3 end up 400 apart.
  Drawing::draw(inst, file, nullptr, [](GraphAttributes& ga) {
    for (vgraph::node v : ga.constGraph().nodes) {
      ga.node(v).x = 200.0 * v->index();
      ga.node(v).y = 0.0;
    }
  });
  const auto nodes = svgNodes(slurp(file));
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_NEAR(nodes.at(3).cx - nodes.at(1).cx, 400.0, 0.01);
  // Without coordinates, the empty function is called and throws std::bad_function_call.
  EXPECT_THROW(Drawing::draw(inst, file, nullptr, Drawing::LayoutFunction()), std::bad_function_call);
}

TEST_F(DrawingSvg, TerminalsAndSolutionAreMarked)
{
  STPInstance inst;
  smallInstance(inst);
  Solution s(&inst.digraph);
  select(s, inst, {1, 2, 3}, {{1, 2}, {2, 3}});
  // A fractional value on the arc 3→4, outside the selected tree, which must still show up as a
  // label.
  s.x[inst.digraph.getArcByNodes(nodeOf(inst, 3), nodeOf(inst, 4))] = 0.25;
  const std::string file = dir.file("marked.svg");
  Drawing::draw(inst, file, &s, Drawing::phylogenyLayout);
  const std::string svg = slurp(file);
  const auto nodes = svgNodes(svg);
  ASSERT_EQ(nodes.size(), 4u);
  // Real terminal in the solution: cyan, large. Steiner node in it: cyan, small. Node 4: white.
  EXPECT_EQ(nodes.at(0).fill, "#00ffff");
  // The real terminal's box is 100 wide and the Steiner node's box is 10 wide.
  EXPECT_NEAR(nodes.at(0).width, 100.0, 0.5);
  EXPECT_EQ(nodes.at(1).fill, "#00ffff");
  EXPECT_NEAR(nodes.at(1).width, 10.0, 0.5);
  EXPECT_EQ(nodes.at(3).fill, "#ffffff");
  // Node labels show the node's value with two decimals.
  EXPECT_EQ(nodes.at(0).label, "1.00");
  EXPECT_EQ(nodes.at(3).label, "0.00");
  const auto edges = svgEdgeStrokes(svg);
  // Edges of the solution are drawn red, all others black; the edge's fractional value, the font
  // size and a green fill are each checked by their text alone.
  EXPECT_EQ(edges.at("0--1"), "#ff0000");
  EXPECT_EQ(edges.at("2--3"), "#000000");
  EXPECT_NE(svg.find(">0.25<"), std::string::npos);
  EXPECT_NE(svg.find("font-size=\"5.00\""), std::string::npos);
  EXPECT_NE(svg.find("fill=\"#00ff00\""), std::string::npos);
}

TEST_F(DrawingSvg, WithoutSolutionTerminalsAreRedAndNothingIsLabelled)
{
  STPInstance inst;
  smallInstance(inst);
  const std::string file = dir.file("plain.svg");
  Drawing::draw(inst, file, nullptr, Drawing::defaultLayout);
  const std::string svg = slurp(file);
  const auto nodes = svgNodes(svg);
  ASSERT_EQ(nodes.size(), 4u);
  // With no solution, terminals are red and large, Steiner nodes are white, no text element is
  // written and every edge is black.
  EXPECT_EQ(nodes.at(0).fill, "#ff0000");
  EXPECT_NEAR(nodes.at(0).width, 100.0, 0.5);
  EXPECT_EQ(nodes.at(1).fill, "#ffffff");
  EXPECT_EQ(svg.find("<text"), std::string::npos);
  for (const auto& [name, stroke] : svgEdgeStrokes(svg)) {
    EXPECT_EQ(stroke, "#000000") << name;
  }
}

TEST_F(DrawingSvg, PrizeCollectingTerminalThatIsNotRealIsPlain)
{
  STPInstance inst;
  // The two terminals get prizes 5.0 and 0.5, and only the first is marked real; the other (node
  // 3, index 2) must then be white and small like a Steiner node.
  fill(inst, 3, {{1, 2, 1}, {2, 3, 1}}, {1, 3}, toInt(ProblemType::PCSTP), {5.0, 0.5});
  inst.createDiGraphs(nullptr);
  inst.realTerminal[inst.terminals.nodes().front()] = true;
  const std::string file = dir.file("pc.svg");
  Drawing::draw(inst, file, nullptr, Drawing::phylogenyLayout);
  const auto nodes = svgNodes(slurp(file));
  EXPECT_EQ(nodes.at(0).fill, "#ff0000");
  EXPECT_EQ(nodes.at(2).fill, "#ffffff");
  EXPECT_NEAR(nodes.at(2).width, 10.0, 0.5);
}

TEST_F(DrawingSvg, DenseGraphIsDrawnForceDirected)
{
  // K5: two edges per node, beyond what the layered layout is given.
  STPInstance inst;
  fill(inst, 5, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 3, 1}, {2, 4, 1}, {2, 5, 1}, {3, 4, 1}, {3, 5, 1}, {4, 5, 1}},
       {1, 5});
  inst.createDiGraphs(nullptr);
  const std::string file = dir.file("dense.svg");
  Drawing::draw(inst, file, nullptr, Drawing::phylogenyLayout);
  const auto nodes = svgNodes(slurp(file));
  // All five rounded centres differ, so no two nodes were placed at the same point.
  ASSERT_EQ(nodes.size(), 5u);
  std::set<std::pair<long, long>> centres;
  for (const auto& [index, node] : nodes) {
    centres.insert({std::lround(node.cx), std::lround(node.cy)});
  }
  EXPECT_EQ(centres.size(), 5u);
}

TEST_F(DrawingSvg, UnwritableFileThrows)
{
  STPInstance inst;
  smallInstance(inst);
  // A path inside a missing directory throws std::ios_base::failure.
  EXPECT_THROW(Drawing::draw(inst, dir.file("missing/x.svg"), nullptr, Drawing::phylogenyLayout),
               std::ios_base::failure);
}

// The drawing made in a child process: whatever goes wrong in the layout costs the drawing
// alone, leaves the old file and no temporary file, and names the cause.
TEST_F(DrawingSvg, DrawingAsideFailsAloneAndNamesTheCause)
{
  STPInstance inst;
  smallInstance(inst);
  // A layout to run, the time limit in seconds for drawAside, and the message its exception must
  // carry.
  struct Case {
    const char* name;
    Drawing::LayoutFunction layout;
    double seconds;
    std::string cause;  // empty: succeeds
  };
  const Case cases[] = {
      {"success", Drawing::phylogenyLayout, 30.0, ""},
      {"slow layout", [](GraphAttributes&) { std::this_thread::sleep_for(std::chrono::seconds(30)); }, 0.3,
       "the drawing took longer than 0.3 s and was stopped"},
      {"crash in the layout", [](GraphAttributes&) { raise(SIGSEGV); }, 30.0,
       std::string("the drawing process ended by signal: ") + strsignal(SIGSEGV)},
      {"out of memory", [](GraphAttributes&) { throw std::bad_alloc(); }, 30.0, "Out of memory"},
      {"layout error", [](GraphAttributes&) { throw std::runtime_error("Graphviz said no"); }, 30.0,
       "Graphviz said no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a file holding "old\n", so a failure can be seen to leave that content
    // untouched.
    const std::string file = dir.write("aside.svg", "old\n");
    const auto start = std::chrono::steady_clock::now();
    std::string cause;
    try {
      Drawing::drawAside(inst, file, nullptr, c.layout, c.seconds);
    } catch (const std::exception& e) {
      cause = e.what();
    }
    EXPECT_EQ(cause, c.cause);
    // Finishing within 10 s shows that the slow layout was stopped, not waited out, and that no
    // case hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::string content = slurp(file);
    if (c.cause.empty()) {
      EXPECT_NE(content.find("</svg>"), std::string::npos);
    } else {
      EXPECT_EQ(content, "old\n");
    }
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
      // A name that starts with ".vh-" is a leftover temporary file; rfind(prefix, 0) returns 0
      // only when the name starts with the prefix.
      EXPECT_NE(entry.path().filename().string().rfind(".vh-", 0), 0u) << "temporary file left";
    }
  }
}

TEST(DrawingGml, WorkingGraphWithSolution)
{
  TempDir dir("drawing-gml");
  STPInstance inst;
  smallInstance(inst);
  Solution s(&inst.digraph);
  select(s, inst, {1, 2, 3}, {{1, 2}, {2, 3}});
  s.x[inst.digraph.getArcByNodes(nodeOf(inst, 3), nodeOf(inst, 4))] = 0.25;
  const std::string file = dir.file("g.gml");
  Drawing::draw(inst.digraph, file, s, Drawing::phylogenyLayout);
  const std::string gml = slurp(file);
  EXPECT_NE(gml.find("directed 1"), std::string::npos);
  // Root (node 0, a terminal) white; Steiner node 1 in the solution magenta; node 3 unfilled.
  EXPECT_NE(gml.find("id 0\n    graphics [\n      x "), std::string::npos);
  const auto nodeBlock = [&gml](int id) {
    const auto at = gml.find("id " + std::to_string(id) + "\n");
    // Cuts one node's block, from its "id N" line up to the next closing bracket, so each fill is
    // checked against the right node.
    return gml.substr(at, gml.find("  ]\n", at) - at);
  };
  EXPECT_NE(nodeBlock(0).find("fill \"#FFFFFF\""), std::string::npos);
  EXPECT_NE(nodeBlock(1).find("fill \"#FF00FF\""), std::string::npos);
  EXPECT_NE(nodeBlock(2).find("fill \"#FF0000\""), std::string::npos);
  // Arcs with value 1 are labelled "1.00" and drawn as cyan lines of width 3, the 0.25 arc is
  // drawn magenta, and arcs with value 0 are labelled "0.00" and get type "none".
  EXPECT_NE(gml.find("label \"1.00\"\n    graphics [\n      type \"line\"\n      fill \"#00FFFF\"\n      width 3"),
            std::string::npos);
  EXPECT_NE(gml.find("label \"0.25\"\n    graphics [\n      type \"line\"\n      fill \"#FF00FF\""), std::string::npos);
  EXPECT_NE(gml.find("label \"0.00\"\n    graphics [\n      type \"none\""), std::string::npos);
}

}  // namespace
