// The auxiliary file (write and read back) and the PCP node/link instance format.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TestInstances.h"
#include "io/PCPLoader.h"
#include "utility/ProgramOptions.h"

namespace {

using namespace testinstances;

// params is global state: SetUp saves the two options these tests overwrite and TearDown restores
// them, so later tests see the old values.
class AuxFile : public ::testing::Test {
 protected:
  void SetUp() override
  {
    savedAux_ = params.writeaux;
    savedInput_ = params.input;
    // Path 1-2-3: 3 nodes, 4 arcs.
    fill(inst_, 3, {{1, 2, 1}, {2, 3, 2}}, {1, 3});
    // Builds the working digraph that each Solution below points at.
    inst_.createDiGraphs(nullptr);
  }
  void TearDown() override
  {
    params.writeaux = savedAux_;
    params.input = savedInput_;
  }
  TempDir dir_{"aux"};
  STPInstance inst_;
  std::string savedAux_, savedInput_;
};

TEST_F(AuxFile, NodeLinesThenArcLinesInDefaultFormat)
{
  Solution s(&inst_.digraph);
  select(s, inst_, {1, 2}, {{1, 2}});
  s.y[nodeOf(inst_, 3)] = 0.5;
  s.x[inst_.digraph.getArcByNodes(nodeOf(inst_, 3), nodeOf(inst_, 2))] = 0.000001;
  params.writeaux = dir_.file("values.aux");
  s.writeAuxFile();
  // Node lines come first ("index value"), then arc lines with the index starting again at 0.
  // Unselected arcs are written as 0, and 0.000001 comes out in the stream's default form 1e-06.
  EXPECT_EQ(slurp(params.writeaux), "0 1\n1 1\n2 0.5\n0 1\n1 0\n2 0\n3 1e-06\n");

  // Read back through the auxiliary reader: same values.
  params.input = params.writeaux;
  // With params.input naming the written file, readSolution reads it back; the values are compared
  // exactly, including 0.5 and 1e-06.
  Solution back(&inst_.digraph);
  ASSERT_TRUE(back.readSolution());
  for (vgraph::node v : inst_.digraph.graph.nodes) {
    EXPECT_EQ(back.y[v], s.y[v]);
  }
  for (vgraph::edge a : inst_.digraph.graph.edges) {
    EXPECT_EQ(back.x[a], s.x[a]);
  }
}

TEST_F(AuxFile, UnwritableFileThrows)
{
  Solution s(&inst_.digraph);
  params.writeaux = dir_.file("missing/values.aux");
  // A path inside a missing directory makes writeAuxFile throw std::runtime_error instead of
  // writing nothing silently.
  EXPECT_THROW(s.writeAuxFile(), std::runtime_error);
}

TEST_F(AuxFile, MalformedAuxiliaryFilesAreSkipped)
{
  // An empty file, non-numeric fields, node indices out of range (negative, too large, past the
  // int range), a line with one field, and non-text bytes: readSolution returns true for each one.
  for (const char* text : {"", "x y\n", "99 1\n-5 1\n2147483648 1\n0\n", "0 1\n1 1\n2 1\n999 1\n-1 1\n\x01\xff\n"}) {
    params.input = dir_.write("bad.aux", text);
    Solution s(&inst_.digraph);
    EXPECT_TRUE(s.readSolution()) << text;
  }
}

// Opens the file and hands the stream to PCPLoader::readFile.
STPInstance readPcp(const std::string& path)
{
  std::ifstream in(path);
  return PCPLoader::readFile(in);
}

TEST(PcpLoader, NodesLinksPrizesAndRoot)
{
  TempDir dir("pcp");
  // A node line holds an index, two coordinates and two numbers; a link line holds an index, two
  // end nodes and a weight.
  const std::string path = dir.write("small.pcp",
                                     "sizev 3\n"
                                     "node\n"
                                     "0 1.5 2.5 10 4\n"
                                     "1 0 0 0 0\n"
                                     "2 3 3 0 3\n"
                                     "link\n"
                                     "0 0 1 2\n"
                                     "1 1 2 3\n"
                                     "2 1 9 3\n");  // unknown node: skipped
  const STPInstance inst = readPcp(path);
  EXPECT_EQ(inst.problemType, 1);
  EXPECT_TRUE(inst.prizeCollecting);
  EXPECT_TRUE(inst.hasCoordinates);
  ASSERT_EQ(inst.graph.numberOfNodes(), 3);
  EXPECT_EQ(inst.graph.numberOfEdges(), 2);
  std::vector<vgraph::node> nodes;
  for (vgraph::node v : inst.graph.nodes) {
    nodes.push_back(v);
  }
  // The original ids are the file's node index plus one: file node 0 has id 1 and file node 2 has
  // id 3.
  EXPECT_EQ(inst.origNodeId[nodes[0]], 1u);
  EXPECT_EQ(inst.origNodeId[nodes[2]], 3u);
  // The prize is the third number minus the fourth: 10 − 4 = 6 for node 0 and 0 − 3 = −3 for node
  // 2.
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodes[0]], 6.0);
  EXPECT_DOUBLE_EQ(inst.nodePrize[nodes[2]], -3.0);
  // Nodes 0 and 2 are terminals, node 2 even with a negative prize; node 1, with prize 0, is not.
  EXPECT_TRUE(inst.terminals.isMember(nodes[0]));
  EXPECT_FALSE(inst.terminals.isMember(nodes[1]));
  EXPECT_TRUE(inst.terminals.isMember(nodes[2]));
  EXPECT_EQ(inst.coordinates[nodes[0]], std::make_pair(1.5, 2.5));
  EXPECT_EQ(inst.root, nodes[0]);
  // The prize terminals name the returned instance's own nodes, highest prize first.
  ASSERT_EQ(inst.prizeTerminals.size(), 2u);
  EXPECT_EQ(inst.prizeTerminals[0], nodes[0]);
  EXPECT_EQ(inst.prizeTerminals[1], nodes[2]);
  EXPECT_TRUE(inst.integerWeights);
}

TEST(PcpLoader, ComponentsAreJoinedByBigMEdges)
{
  TempDir dir("pcp-components");
  // Three nodes with no link section form three components, and the loader joins them with three
  // edges of weight 7 each.
  const STPInstance inst = readPcp(dir.write("three.pcp", "node\n0 0 0 1 0\n1 0 0 2 0\n2 0 0 3 0\n"));
  ASSERT_EQ(inst.graph.numberOfEdges(), 3);
  for (vgraph::edge e : inst.graph.edges) {
    EXPECT_DOUBLE_EQ(inst.edgeWeight[e], 7.0);
  }
}

TEST(PcpLoader, ShortNodeLineEndsTheSectionAndJunkNeverCrashes)
{
  TempDir dir("pcp-short");
  // The second node line has four fields, which ends the node section, so only node 0 is read.
  const STPInstance inst = readPcp(dir.write("short.pcp", "node\n0 0 0 1 0\n1 0 0 2\n2 0 0 3 0\nlink\n0 0 2 1.5\n"));
  EXPECT_EQ(inst.graph.numberOfNodes(), 1);
  EXPECT_EQ(inst.graph.numberOfEdges(), 0);  // the link names node 2, which was never read
  // The link was skipped, yet its weight 1.5 still clears integerWeights.
  EXPECT_FALSE(inst.integerWeights);
  // Empty input, non-text bytes, links with no nodes, a negative index and NaN fields must each
  // load without throwing.
  for (const char* junk : {"", "\x01\xff\n", "link\n1 2 3 4\n", "node\n-1 0 0 0 0\n", "node\nnan nan nan nan nan\n"}) {
    EXPECT_NO_THROW(readPcp(dir.write("junk.pcp", junk))) << junk;
  }
}

}  // namespace
