// The Graphviz bridge: layouts write positions back, the SVG shows the attributes it was given,
// and the GML writer lists every element.
#include "io/GmlWriter.h"
#include "io/Graphviz.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <utility>

namespace {

// A path a - b - c plus an isolated node d.
struct SmallDrawing {
  vgraph::Graph G;
  vgraph::node a = G.newNode(), b = G.newNode(), c = G.newNode(), d = G.newNode();
  vgraph::edge ab = G.newEdge(a, b), bc = G.newEdge(b, c);
};

class GraphvizLayoutTest : public ::testing::TestWithParam<const char*> {};

TEST_P(GraphvizLayoutTest, EveryNodeGetsItsOwnPositionAndEveryEdgeARoute)
{
  SmallDrawing s;
  GraphAttributes ga(s.G);
  ga.node(s.a).width = ga.node(s.a).height = 100.0;
  graphviz::layout(ga, GetParam());
  std::set<std::pair<double, double>> positions;
  for (vgraph::node v : s.G.nodes) {
    positions.insert({ga.node(v).x, ga.node(v).y});
  }
  EXPECT_EQ(positions.size(), 4u);
  EXPECT_FALSE(ga.edge(s.ab).route.empty());
  EXPECT_FALSE(ga.edge(s.bc).route.empty());
  // The big node keeps its size: its neighbour's centre lies outside its box.
  EXPECT_TRUE(std::abs(ga.node(s.a).x - ga.node(s.b).x) >= 50.0 || std::abs(ga.node(s.a).y - ga.node(s.b).y) >= 50.0);
}

INSTANTIATE_TEST_SUITE_P(Engines, GraphvizLayoutTest, ::testing::Values("dot", "fdp", "neato"));

TEST(GraphvizLayout, UnknownEngineThrows)
{
  SmallDrawing s;
  GraphAttributes ga(s.G);
  EXPECT_THROW(graphviz::layout(ga, "no-such-engine"), std::runtime_error);
}

TEST(GraphvizRender, SvgCarriesColoursLabelsAndPinnedPositions)
{
  SmallDrawing s;
  GraphAttributes ga(s.G);
  ga.node(s.a).fillColor = "#FF0000";
  ga.node(s.b).fillColor = "#00FFFF";
  ga.node(s.b).label = "1.00";
  ga.node(s.c).x = 250.0;
  ga.node(s.d).x = 500.0;
  ga.node(s.d).y = 125.0;
  ga.edge(s.ab).strokeColor = "#FF0000";
  ga.edge(s.ab).label = "0.75";
  const std::string svg = graphviz::renderSVG(ga, 5.0, "#00FF00");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  for (const char* needle : {"fill=\"#ff0000\"", "fill=\"#00ffff\"", ">1.00<", ">0.75<", "stroke=\"#ff0000\"",
                             "fill=\"#00ff00\"", "font-size=\"5.00\""}) {
    EXPECT_NE(svg.find(needle), std::string::npos) << needle;
  }
  // Nodes without a label show no text (Graphviz would otherwise print the node name).
  std::size_t texts = 0;
  for (std::size_t p = svg.find("<text"); p != std::string::npos; p = svg.find("<text", p + 1)) {
    ++texts;
  }
  EXPECT_EQ(texts, 2u);
  // Width spans the pinned x range 0..500 plus the node boxes.
  EXPECT_NE(svg.find("viewBox=\"0.00 0.00 5"), std::string::npos) << svg.substr(0, 400);
}

// Graphviz's text layout keeps a pointer into the font table of the context it last sized text
// in; a layout and a rendering in turn, each sizing labels, read freed memory (seen under
// AddressSanitizer) when every call had its own context. Repeating the pair also shows that
// nothing of one drawing leaks into the next.
TEST(GraphvizRender, LayoutsAndRenderingsInTurnGiveTheSameDrawing)
{
  std::string first;
  for (int round = 0; round < 3; ++round) {
    SmallDrawing s;
    GraphAttributes ga(s.G);
    ga.node(s.b).label = "1.00";
    ga.edge(s.ab).label = "0.75";
    graphviz::layout(ga, round == 1 ? "dot" : "fdp");
    graphviz::layout(ga, "fdp");
    const std::string svg = graphviz::renderSVG(ga, 5.0, "#00FF00");
    ASSERT_NE(svg.find(">1.00<"), std::string::npos);
    if (round == 0) {
      first = svg;
    } else {
      EXPECT_EQ(svg, first) << "round " << round;
    }
  }
}

TEST(GmlWriter, ListsNodesEdgesAndAttributes)
{
  SmallDrawing s;
  GraphAttributes ga(s.G, true);
  ga.edge(s.bc).weight = 2.5;
  ga.edge(s.bc).label = "say \"x\"";
  ga.node(s.b).fillColor = "#FF00FF";
  std::ostringstream out;
  gml::write(ga, out);
  const std::string text = out.str();
  EXPECT_NE(text.find("directed 1"), std::string::npos);
  EXPECT_NE(text.find("source 1\n    target 2\n    weight 2.5"), std::string::npos);
  EXPECT_NE(text.find("label \"say &quot;x&quot;\""), std::string::npos);
  EXPECT_NE(text.find("fill \"#FF00FF\""), std::string::npos);
  std::size_t nodes = 0;
  for (std::size_t p = text.find("  node ["); p != std::string::npos; p = text.find("  node [", p + 1)) {
    ++nodes;
  }
  EXPECT_EQ(nodes, 4u);
}

}  // namespace
