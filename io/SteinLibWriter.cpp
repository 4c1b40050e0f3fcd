// STP and DIMACS-challenge writers.
//
// Real numbers of the STP file: fixed notation with 0 decimals for integer-weighted instances,
// 6 otherwise, switched on at the first weight or prize written and kept for the rest of the
// file; a "Fixed" value before that point takes the stream's default format.
#include "io/SteinLibWriter.h"

#include <ctime>
#include <fstream>
#include <iomanip>
#include <thread>
#include <unordered_set>
#include <vector>

#include "utility/ResultFile.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/Timer.h"
#include "utility/Utility.h"

std::string DimacsProblemName(ProblemType type)
{
  switch (type) {
    case ProblemType::STP:
      return "SPG";
    case ProblemType::PCSTP:
      return "PCSPG";
    case ProblemType::MWCS:
      return "MWCS";
    case ProblemType::RPCSTP:
      return "RPCST";
    case ProblemType::DCST:
      return "DCST";
    default:
      return "";
  }
}

namespace {

// An output file stream that throws on every failure, opening included.
class ThrowingFile : public std::ofstream {
 public:
  explicit ThrowingFile(const std::string& path)
  {
    exceptions(std::ios_base::failbit | std::ios_base::badbit);
    open(path, std::ios_base::out | std::ios_base::trunc);
  }
};

// Node numbers of the written file: list position + 1.
vgraph::NodeArray<std::uint64_t> fileNumbers(const STPInstance& instance)
{
  vgraph::NodeArray<std::uint64_t> number(instance.graph, 0);
  std::uint64_t next = 1;
  for (vgraph::node v : instance.graph.nodes) {
    number[v] = next++;
  }
  return number;
}

class RealFormat {
 public:
  explicit RealFormat(bool integerWeights) : decimals_(integerWeights ? 0 : 6) {}
  // Writes v, switching the stream to the file's real-number format at the first call.
  void put(std::ostream& out, double v)
  {
    if (!set_) {
      out << std::fixed << std::setprecision(decimals_);
      set_ = true;
    }
    out << v;
  }

 private:
  int decimals_;
  bool set_ = false;
};

// Everything up to and including the "SECTION Terminals" line.
void writeHead(std::ostream& out, const STPInstance& instance, const vgraph::NodeArray<std::uint64_t>& number,
               RealFormat& real)
{
  out << "33D32945 STP File, STP Format Version 1.0\n\n";
  out << "SECTION Comment\n";
  out << "Name    \"" << instance.name << "\"\n";
  out << "Creator \"" << Utility::PROGRAM_NAME << "\"\n";
  if (!instance.date.empty()) {
    out << "Date     " << instance.date << "\n";
  }
  if (instance.problemType == toInt(ProblemType::PCSTP)) {
    out << "Problem \"Prize-Collecting Steiner Problem in Graphs\"\n";
  } else if (instance.problemType == toInt(ProblemType::MWCS)) {
    out << "Problem \"Maximum Node Weight Connected Subgraph\"\n";
  }
  out << "END\n\n";

  out << "SECTION Graph\n";
  out << "Nodes " << instance.graph.numberOfNodes() << "\n";
  out << (instance.directed ? "Arcs  " : "Edges ") << instance.graph.numberOfEdges() << "\n";
  const bool mwcs = instance.problemType == toInt(ProblemType::MWCS);
  for (vgraph::edge e : instance.graph.edges) {
    out << (instance.directed ? "A " : "E ") << number[e->source()] << " " << number[e->target()] << " ";
    if (!mwcs) {
      real.put(out, instance.edgeWeight[e]);
    }
    out << "\n";
  }
  out << "END\n\n";
  out << "SECTION Terminals\n";
}

void writeEdgeRecords(std::ostream& out, const char* key, const std::list<STPInstance::EdgeRecord>& records,
                      RealFormat& real)
{
  for (const auto& [a, b, w] : records) {
    out << key << a << " " << b << " ";
    real.put(out, w);
    out << "\n";
  }
}

void writePresolve(std::ostream& out, const STPInstance& instance, RealFormat& real, std::time_t started)
{
  out << "END\n\n";
  out << "SECTION Presolve\n";
  out << "Date     " << std::asctime(std::localtime(&started));
  out << "Fixed    " << instance.fixedCost << "\n";
  out << "Time     " << std::fixed << instance.presolveTime << "\n";
  out << "OrgNodes " << instance.orgNodes << "\n";
  out << "OrgEdges " << instance.orgEdges << "\n";
  out << "OrgTerminals " << instance.orgTerminals << "\n";
  const int type = instance.problemType;
  if (type != toInt(ProblemType::MWCS)) {
    for (const auto& [c, triples] : instance.presolveEdgeMap) {
      for (const auto& [a, b, w] : triples) {
        out << "EA " << a << " " << b << " ";
        real.put(out, w);
        out << " " << c << "\n";
      }
    }
    writeEdgeRecords(out, "EC ", instance.fixedEdges, real);
    writeEdgeRecords(out, "ED ", instance.deletedEdges, real);
  }
  for (const auto& [i, p] : instance.fixedTerminals) {
    if (type == toInt(ProblemType::PCSTP) || type == toInt(ProblemType::MWCS)) {
      out << (type == toInt(ProblemType::PCSTP) ? "TP " : "T ") << i << " ";
      real.put(out, p);
      out << "\n";
    } else {
      out << "T " << i << "\n";
    }
  }
  out << "\nEND\n\n";
}

}  // namespace

void SteinLibWriter::write(std::string const& path, STPInstance const& instance)
{
  const std::time_t started = std::time(nullptr);
  ThrowingFile out(path);
  const auto number = fileNumbers(instance);
  RealFormat real(instance.integerWeights);
  writeHead(out, instance, number, real);

  out << "Terminals " << instance.terminals.size() << "\n";
  const int type = instance.problemType;
  for (vgraph::node t : instance.terminals.nodes()) {
    if (type == toInt(ProblemType::STP) || type == toInt(ProblemType::DCST)) {
      out << "T " << number[t] << "\n";
    } else {
      out << (type == toInt(ProblemType::MWCS) ? "T " : "TP ") << number[t] << " ";
      real.put(out, instance.nodePrize[t]);
      out << "\n";
    }
  }
  out << "END\n\n";
  if (instance.presolved) {
    writePresolve(out, instance, real, started);
  }
  out << "EOF\n";
  out.close();
}

void SteinLibWriter::writeCFT(std::string const& path, STPInstance const& instance)
{
  ThrowingFile out(path);
  const auto number = fileNumbers(instance);
  RealFormat real(instance.integerWeights);
  writeHead(out, instance, number, real);

  out << "Terminals " << instance.graph.numberOfNodes() << "\n";
  for (vgraph::node v : instance.graph.nodes) {
    out << "T " << number[v];
    if (!instance.terminals.isMember(v)) {
      out << " ";
      real.put(out, instance.nodePrize[v]);
    }
    out << "\n";
  }
  out << "END\n\n";
  out << "EOF\n";
  out.close();
}

void SteinLibWriter::writeDIMACS(std::string const& path, Solution const& solution, ImprovementHistory const& history)
{
  if (path.empty()) {
    return;
  }
  const STPInstance& instance = *solution.instance;

  ResultFile file(path);
  std::ostream& out = file.stream();

  std::string problem;
  if (instance.rooted && !instance.rootedByReductions) {
    problem = DimacsProblemName(ProblemType::RPCSTP);
  } else if (instance.transformedFromMWCS) {
    problem = DimacsProblemName(ProblemType::MWCS);
  } else {
    problem = DimacsProblemName(static_cast<ProblemType>(instance.problemType));
  }
  out << "SECTION Comment\n";
  out << "Name \"" << instance.stem << "\"\n";
  out << "Problem \"" << problem << "\"\n";
  out << "Program \"" << Utility::PROGRAM_NAME << "\"\n";
  out << "Version \"" << Utility::version() << "\"\n";
  out << "END\n\n";

  out << "SECTION Solutions\n";
  for (const auto& [seconds, value] : history) {
    out << "Solution " << std::fixed << std::setprecision(3) << seconds << "\t" << std::setprecision(9) << value
        << "\n";
  }
  out << "END\n\n";

  // Precision carries over from the entry lines (9), or stays at the default 6 without any.
  const unsigned threads = params.threads == 0 ? std::thread::hardware_concurrency()
                                               : static_cast<unsigned>(params.threads);
  out << "SECTION Run\n";
  out << "Threads " << threads << "\n";
  out << "Time " << std::fixed << Timer::total.elapsed().getSeconds() << "\n";
  if (solution.noBound) {
    out << "Dual inf\n";
  } else {
    out << "Dual " << std::fixed << std::setprecision(9) << solution.getBound() << "\n";
  }
  if (solution.noBound || !solution.valid) {
    out << "Primal inf\n";
  } else {
    out << "Primal " << std::fixed << std::setprecision(9) << solution.getObjective() << "\n";
  }
  out << "END\n\n";

  // A solution that is no tree (no tree exists, or none was found) lists none: a file without
  // a tree says so, where an empty or partial list would pass for one.
  if (solution.noBound || !solution.valid) {
    file.commit();
    return;
  }

  const FileTree tree = fileTree(solution);
  out << "SECTION FinalSolution\n";
  out << "Vertices " << tree.vertices.size() << "\n";
  for (std::uint64_t v : tree.vertices) {
    out << "V " << v << "\n";
  }
  out << "END\n\n";
  out << "Edges " << tree.edges.size() << "\n";
  for (const auto& [a, b] : tree.edges) {
    out << "E " << a << " " << b << "\n";
  }
  out << "END\n\n";
  file.commit();
}

SteinLibWriter::FileTree SteinLibWriter::fileTree(Solution const& solution, std::size_t fileFixedEdges,
                                                  std::size_t fileFixedTerminals)
{
  const STPInstance& instance = *solution.instance;
  const DiGraph& graph = *solution.graph;
  FileTree tree;

  // Tree vertices and edges that have an instance counterpart; each instance edge once, at
  // the first of its arcs above the threshold.
  const int rootIndex = graph.root ? graph.root->index() : -1;
  std::vector<std::uint64_t> vertices;
  std::vector<STPInstance::EdgeRecord> nodeEdges;
  for (vgraph::node v : graph.graph.nodes) {
    if (!(solution.y[v] > 0.9)) {
      continue;
    }
    const vgraph::node original = graph.nodeToInstanceNode.get(v);
    if (!original) {
      LOG(Debug) << "Node (" << v->index() << ") not existent in original graph (R: " << rootIndex << ")"
                 << std::endl;
      continue;
    }
    vertices.push_back(instance.origNodeId[original]);
    // A node into which the reductions contracted edges stands for them too.
    instance.appendNodeEdges(original, nodeEdges);
  }
  for (const auto& [a, b, w] : nodeEdges) tree.edges.emplace_back(a, b);
  vgraph::EdgeArray<bool> written(instance.graph, false);
  std::vector<STPInstance::EdgeRecord> pathEdges;
  for (vgraph::edge a : graph.graph.edges) {
    if (!(solution.x[a] > 0.9)) {
      continue;
    }
    const vgraph::edge original = graph.arcToEdge.get(a);
    if (!original) {
      LOG(Debug) << "Edge (" << a->source()->index() << ", " << a->target()->index()
                 << ") not existent in original graph (R: " << rootIndex << ")" << std::endl;
      continue;
    }
    if (!written[original]) {
      written[original] = true;
      // An edge that stands for a merged path is written as the file's edges of that path.
      pathEdges.clear();
      instance.appendFileEdges(original, pathEdges);
      for (const auto& [a, b, w] : pathEdges) tree.edges.emplace_back(a, b);
    }
  }

  // The edges fixed by the reductions follow the tree's. The vertex list holds the tree's
  // vertices, the fixed terminals and every end of every edge written, each once in the order
  // of its first appearance (a contraction keeps one end of a fixed edge in the reduced graph,
  // and that end need not be a tree vertex, for one when the reductions left one node).
  std::size_t k = 0;
  for (const auto& [a, b, w] : instance.fixedEdges) {
    if (k++ >= fileFixedEdges) tree.edges.emplace_back(a, b);
  }
  std::unordered_set<std::uint64_t> seen;
  auto list = [&](std::uint64_t v) {
    if (seen.insert(v).second) tree.vertices.push_back(v);
  };
  for (std::uint64_t v : vertices) list(v);
  k = 0;
  for (const auto& [id, prize] : instance.fixedTerminals) {
    if (k++ >= fileFixedTerminals) list(id);
  }
  for (const auto& [a, b] : tree.edges) {
    list(a);
    list(b);
  }
  return tree;
}
