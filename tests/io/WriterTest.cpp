// The STP and CFT writers: exact text where it matters, and every written file reads back
// through the STP reader to an equal instance (counts, weights, prizes, terminals, root).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "TestInstances.h"
#include "io/FileLoader.h"
#include "io/SteinLibWriter.h"

namespace {

using namespace testinstances;

// Collects the terminals by their origNodeId values in a set, so two instances compare equal
// whatever order their terminals are listed in.
std::set<std::uint64_t> terminalNumbers(const STPInstance& inst)
{
  std::set<std::uint64_t> out;
  for (vgraph::node t : inst.terminals.nodes()) {
    out.insert(inst.origNodeId[t]);
  }
  return out;
}

// Compares what a written file carries. Numbers are positions + 1 in the written file, so
// `a` must be an instance whose file numbers are its positions + 1 (nothing deleted).
void expectSameInstance(const STPInstance& a, const STPInstance& b, double tolerance)
{
  // Counts are asserted before the rest, because the loops below walk `a` and `b` in lockstep and
  // would step past the end of the shorter graph if the counts differed.
  ASSERT_EQ(a.graph.numberOfNodes(), b.graph.numberOfNodes());
  ASSERT_EQ(a.graph.numberOfEdges(), b.graph.numberOfEdges());
  EXPECT_EQ(a.problemType, b.problemType);
  EXPECT_EQ(a.prizeCollecting, b.prizeCollecting);
  EXPECT_EQ(a.directed, b.directed);
  EXPECT_EQ(a.integerWeights, b.integerWeights);
  EXPECT_EQ(terminalNumbers(a), terminalNumbers(b));
  // Edges are paired by position: the i-th edge of `a` is held against the i-th edge of `b`. The
  // writer must therefore keep edge order, and the reader must rebuild edges in file order.
  vgraph::edge eb = b.graph.firstEdge();
  for (vgraph::edge ea : a.graph.edges) {
    EXPECT_EQ(a.origNodeId[ea->source()], b.origNodeId[eb->source()]);
    EXPECT_EQ(a.origNodeId[ea->target()], b.origNodeId[eb->target()]);
    EXPECT_NEAR(a.edgeWeight[ea], b.edgeWeight[eb], tolerance);
    eb = eb->succ();
  }
  // Nodes are paired by position in the same way. A failing prize reports the node's number.
  vgraph::node vb = b.graph.firstNode();
  for (vgraph::node va : a.graph.nodes) {
    EXPECT_NEAR(a.nodePrize[va], b.nodePrize[vb], tolerance) << a.origNodeId[va];
    vb = vb->succ();
  }
  // The root must be present in both or absent in both. Its number is compared only when `a` has a
  // root and `rooted` is false.
  ASSERT_EQ(a.root == nullptr, b.root == nullptr);
  if (a.root && !a.rooted) {
    EXPECT_EQ(a.origNodeId[a.root], b.origNodeId[b.root]);
  }
  EXPECT_FALSE(b.rooted);  // no root line is written
  EXPECT_EQ(a.presolved, b.presolved);
  EXPECT_EQ(a.fixedEdges, b.fixedEdges);
  EXPECT_EQ(a.fixedTerminals, b.fixedTerminals);
}

// Copies a public instance (decompressed when it ends in .gz) into `dir`; "" when missing.
std::string publicInstance(const TempDir& dir, const std::string& relative)
{
  // The instance directory comes from the compile definition VORNHALT_INSTANCE_DIR. A missing file
  // returns "", and the test then skips instead of failing.
  const std::string source = std::string(VORNHALT_INSTANCE_DIR) + "/" + relative;
  if (!std::filesystem::exists(source)) {
    return "";
  }
  // A plain file is read where it lies. Only a name ending in ".gz" is unpacked, and the size
  // check keeps substr from starting before the string.
  if (source.size() < 3 || source.substr(source.size() - 3) != ".gz") {
    return source;
  }
  gzFile in = gzopen(source.c_str(), "rb");
  std::string text;
  char buffer[65536];
  int n;
  // Reads in 64 KiB chunks until gzread returns 0 at the end, or a negative value on error. The
  // text is then written to "unpacked.stp" in `dir`, and that path is returned.
  while ((n = gzread(in, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  gzclose(in);
  return dir.write("unpacked.stp", text);
}

// Parameterised by an instance path relative to the instance directory.
class PublicRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(PublicRoundTrip, WrittenFileReadsBackEqual)
{
  TempDir dir("writer-public");
  const std::string path = publicInstance(dir, GetParam());
  if (path.empty()) {
    GTEST_SKIP() << "public instances not available";
  }
  const STPInstance original = FileLoader::readFile(path);
  const std::string written = dir.file("written.stp");
  SteinLibWriter::write(written, original);
  const STPInstance back = FileLoader::readFile(written);
  // Integer weights must come back exactly. Real weights are written with six decimals (see
  // "2.500000" below), so a round trip can move a value by at most half a unit in the sixth
  // decimal, which is 5e-7.
  expectSameInstance(original, back, original.integerWeights ? 0.0 : 5e-7);
}

// Covers plain STP, two prize-collecting sets and one gzip-compressed rooted prize-collecting
// instance.
INSTANTIATE_TEST_SUITE_P(Instances, PublicRoundTrip,
                         ::testing::Values("STP/B/b01.stp", "STP/ES10FST/es10fst01.stp", "PCSTP/JMP/K100.stp",
                                           "PCSTP/H/hc6p.stp", "RPCSTP/cologne1/i101M1.stp.gz"));

// Each test gets its own temporary directory named "writer".
class Writer : public ::testing::Test {
 protected:
  TempDir dir{"writer"};
};

TEST_F(Writer, TwoNodeInstanceText)
{
  STPInstance inst;
  fill(inst, 2, {{1, 2, 5}}, {1, 2});
  const std::string path = dir.file("two.stp");
  SteinLibWriter::write(path, inst);
  // The whole file is compared byte for byte. Integer weights carry no decimals ("E 1 2 5"), and
  // terminals without a prize are bare "T n" lines.
  EXPECT_EQ(slurp(path),
            "33D32945 STP File, STP Format Version 1.0\n\n"
            "SECTION Comment\n"
            "Name    \"tiny\"\n"
            "Creator \"vornhalt\"\n"
            "END\n\n"
            "SECTION Graph\n"
            "Nodes 2\n"
            "Edges 1\n"
            "E 1 2 5\n"
            "END\n\n"
            "SECTION Terminals\n"
            "Terminals 2\n"
            "T 1\n"
            "T 2\n"
            "END\n\n"
            "EOF\n");
  const STPInstance back = FileLoader::readFile(path);
  expectSameInstance(inst, back, 0.0);
}

TEST_F(Writer, RealWeightsPrizeCollectingAndMwcsLines)
{
  {
    STPInstance inst;
    // All values here (2.5, 7, 4.0, 1.25) are exact in six decimals, so the read-back below can
    // use tolerance 0 even though the weights are real.
    fill(inst, 3, {{1, 2, 2.5}, {2, 3, 7}}, {1, 3}, toInt(ProblemType::PCSTP), {4.0, 1.25});
    inst.date = "today";
    const std::string path = dir.file("pc.stp");
    SteinLibWriter::write(path, inst);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("Date     today\nProblem \"Prize-Collecting Steiner Problem in Graphs\"\nEND\n"),
              std::string::npos);
    EXPECT_NE(text.find("E 1 2 2.500000\nE 2 3 7.000000\n"), std::string::npos);
    EXPECT_NE(text.find("Terminals 2\nTP 1 4.000000\nTP 3 1.250000\nEND\n"), std::string::npos);
    expectSameInstance(inst, FileLoader::readFile(path), 0.0);
  }
  {
    // The MWCS case checks text only. Edge lines carry no weight, and each node is a terminal
    // whose line carries its prize (-3, 2, 5 by position).
    STPInstance inst;
    fill(inst, 3, {{1, 2, 0}, {2, 3, 0}}, {1, 2, 3}, toInt(ProblemType::MWCS));
    int i = 0;
    for (vgraph::node v : inst.graph.nodes) {
      inst.nodePrize[v] = std::vector<double>{-3, 2, 5}[i++];
    }
    const std::string path = dir.file("mwcs.stp");
    SteinLibWriter::write(path, inst);
    const std::string text = slurp(path);
    EXPECT_NE(text.find("Problem \"Maximum Node Weight Connected Subgraph\"\n"), std::string::npos);
    EXPECT_NE(text.find("E 1 2 \nE 2 3 \n"), std::string::npos);
    EXPECT_NE(text.find("Terminals 3\nT 1 -3\nT 2 2\nT 3 5\n"), std::string::npos);
  }
}

TEST_F(Writer, PresolveRecordsReadBack)
{
  STPInstance inst;
  fill(inst, 3, {{1, 2, 4}, {2, 3, 6}}, {1, 3});
  inst.presolved = true;
  inst.fixedCost = 12;
  inst.presolveTime = 1.5f;
  inst.orgNodes = 10;
  inst.orgEdges = 20;
  inst.orgTerminals = 4;
  inst.presolveEdgeMap[7] = {{4, 5, 3.0}};
  inst.fixedEdges = {{8, 9, 2.0}};
  inst.deletedEdges = {{5, 6, 1.0}};
  inst.fixedTerminals = {{8, 0.0}};
  const std::string path = dir.file("presolved.stp");
  SteinLibWriter::write(path, inst);
  const std::string text = slurp(path);
  // Anchors the Presolve section directly after the end of the terminal list.
  EXPECT_NE(text.find("T 3\nEND\n\nEND\n\nSECTION Presolve\nDate     "), std::string::npos);
  // "Time" is written in the fixed format in force: no decimals on an integer-weighted instance.
  EXPECT_NE(text.find("\nFixed    12\nTime     2\nOrgNodes 10\nOrgEdges 20\nOrgTerminals 4\n"
                      "EA 4 5 3 7\nEC 8 9 2\nED 5 6 1\nT 8\n\nEND\n\nEOF\n"),
            std::string::npos)
      << text;
  const STPInstance back = FileLoader::readFile(path);
  expectSameInstance(inst, back, 0.0);
  // These presolve fields are not covered by expectSameInstance, so they are checked here.
  EXPECT_DOUBLE_EQ(back.fixedCost, 12.0);
  EXPECT_EQ(back.orgNodes, 10u);
  EXPECT_EQ(back.deletedEdges, inst.deletedEdges);
}

TEST_F(Writer, CftListsEveryNode)
{
  STPInstance inst;
  fill(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}}, {1, 4});
  int i = 0;
  for (vgraph::node v : inst.graph.nodes) {
    inst.nodePrize[v] = i++;
  }
  inst.presolved = true;
  const std::string path = dir.file("cft.stp");
  SteinLibWriter::writeCFT(path, inst);
  const std::string text = slurp(path);
  // Every node gets a line, and the count says 4. Terminals 1 and 4 are bare, while nodes 2 and 3
  // carry their prizes 1 and 2. No Presolve section appears even though `presolved` is set.
  EXPECT_NE(text.find("SECTION Terminals\nTerminals 4\nT 1\nT 2 1\nT 3 2\nT 4\nEND\n\nEOF\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("Presolve"), std::string::npos);
}

TEST_F(Writer, NodesAreNumberedByPositionAfterADeletion)
{
  STPInstance inst;
  fill(inst, 4, {{1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {1, 3, 5}}, {1, 4});
  // Deleting node 2 also removes edges 1-2 and 2-3. Old nodes 3 and 4 become 2 and 3, so edge 3-4
  // is written "E 2 3 1", edge 1-3 is written "E 1 2 5", and terminal 4 becomes "T 3".
  inst.graph.delNode(inst.graph.firstNode()->succ());  // file number 2
  const std::string path = dir.file("reduced.stp");
  SteinLibWriter::write(path, inst);
  const std::string text = slurp(path);
  EXPECT_NE(text.find("Nodes 3\nEdges 2\nE 2 3 1\nE 1 2 5\nEND\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Terminals 2\nT 1\nT 3\n"), std::string::npos);
  // expectSameInstance is not used here, because `inst` keeps its old numbers while the file
  // numbers are now positions + 1.
  const STPInstance back = FileLoader::readFile(path);
  EXPECT_EQ(back.graph.numberOfNodes(), 3);
  EXPECT_EQ(back.terminals.size(), 2);
}

TEST_F(Writer, UnwritablePathThrows)
{
  STPInstance inst;
  fill(inst, 2, {{1, 2, 5}}, {1, 2});
  // The subdirectory "missing" is never created, so opening fails, and both writers must report it
  // as std::ios_base::failure.
  EXPECT_THROW(SteinLibWriter::write(dir.file("missing/x.stp"), inst), std::ios_base::failure);
  EXPECT_THROW(SteinLibWriter::writeCFT(dir.file("missing/x.stp"), inst), std::ios_base::failure);
}

}  // namespace
