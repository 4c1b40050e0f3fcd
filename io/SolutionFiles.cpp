// File operations of Solution: the auxiliary file (option `writeaux`), the start solution in
// the DIMACS-challenge format and the auxiliary format read back (option `input`).
//
// The start-solution readers never trust the file: numbers that name no node, edges the
// working graph lacks and lines that do not parse are skipped with a warning, and a selection
// that is not feasible is not marked valid (the exact solver would otherwise take it as its
// incumbent with a wrong objective). A line longer than 1023 characters, as in instance files,
// refuses the whole file (a file without line breaks would otherwise grow one line without end).
#include <fstream>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "io/TextLines.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/InputFile.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/ResultFile.h"

namespace {

void skipped(const std::string& file, int lineNumber, const char* reason, const std::string& line)
{
  LOG(Warn) << "Start solution " << file << " line " << lineNumber << " skipped (" << reason << "): " << line
            << std::endl;
}

void reportCheck(bool feasible, const Solution& s)
{
  std::cout << "FEAS " << (feasible ? 1 : 0) << std::endl;
  std::cout << "OBJ " << (s.valid ? s.objective : std::numeric_limits<double>::quiet_NaN()) << std::endl;
}

// A line over the limit ends the reading: the file is refused (the caller starts from the
// heuristics) instead of read until memory runs out.
void tooLong(const std::string& file, int lineNumber)
{
  std::cout << "Start solution " << file << " line " << lineNumber << ": line too long (more than "
            << textlines::kMaxLineLength << " characters)" << std::endl;
}

// Opens the start-solution file; complains on standard error when it cannot.
bool openStartSolution(const std::string& file, std::ifstream& in)
{
  if (!openInputFile(in, file)) {
    std::cerr << "\ncould not open file for reading: " << file;
    return false;
  }
  return true;
}

}  // namespace

void Solution::writeAuxFile() const
{
  std::cout << "SOL " << objective << " " << (valid ? 1 : 0) << std::endl;
  ResultFile::write(params.writeaux, [this](std::ostream& out) {
    for (vgraph::node v : graph->graph.nodes) {
      out << v->index() << " " << y[v] << "\n";
    }
    for (vgraph::edge a : graph->graph.edges) {
      out << a->index() << " " << x[a] << "\n";
    }
  });
}

bool Solution::readSolutionDIMACS()
{
  objective = 0.0;
  const std::string& file = params.input;
  std::ifstream in;
  if (!openStartSolution(file, in)) {
    return false;
  }
  x.fill(0.0);
  y.fill(0.0);

  // File numbers (origNodeId) to working-graph nodes; the same as "number - 1 is the node
  // index" while no node was deleted, and still right after reductions.
  std::map<std::uint64_t, vgraph::node> nodeOf;
  for (vgraph::node v : instance->graph.nodes) {
    if (const vgraph::node w = graph->instanceNodeToNode.get(v)) {
      nodeOf[instance->origNodeId[v]] = w;
    }
  }
  auto lookup = [&nodeOf](std::uint64_t number) -> vgraph::node {
    const auto it = nodeOf.find(number);
    return it == nodeOf.end() ? nullptr : it->second;
  };

  std::string line;
  int lineNumber = 0;
  for (textlines::LineRead read; (read = textlines::readLine(in, line)) != textlines::LineRead::End;) {
    ++lineNumber;
    if (read == textlines::LineRead::TooLong) {
      tooLong(file, lineNumber);
      return false;
    }
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) {
      continue;
    }
    if (key == "V") {
      const auto k = textlines::readUnsigned(words);
      const vgraph::node v = k ? lookup(*k) : nullptr;
      if (!v) {
        skipped(file, lineNumber, k ? "unknown node" : "no node number", line);
        continue;
      }
      y[v] = 1.0;
    } else if (key == "E") {
      const auto a = textlines::readUnsigned(words);
      const auto b = textlines::readUnsigned(words);
      if (!a || !b) {
        skipped(file, lineNumber, "no node numbers", line);
        continue;
      }
      const vgraph::node u = lookup(*a);
      const vgraph::node v = lookup(*b);
      if (!u || !v) {
        skipped(file, lineNumber, "unknown node", line);
        continue;
      }
      // Between nodes joined by parallel edges the line stands for the cheapest of them.
      const vgraph::edge arc = graph->cheapestArc(u, v);
      if (!arc) {
        skipped(file, lineNumber, "no such edge", line);
        continue;
      }
      x[arc] = 1.0;
    }
  }

  directEdges(false);
  computeObjective();
  const bool feasible = isFeasible();
  reportCheck(feasible, *this);
  std::cerr << "read solution has objective " << std::fixed << std::setprecision(6) << objective << std::endl;
  return true;
}

bool Solution::readSolution()
{
  objective = 0.0;
  const std::string& file = params.input;
  std::ifstream in;
  if (!openStartSolution(file, in)) {
    return false;
  }
  // One "index value" line; index -1 and value -1.0 when they cannot be read. False after a
  // line over the limit.
  int lineNumber = 0;
  auto readLine = [&in, &file, &lineNumber](long long& index, double& value) {
    index = -1;
    value = -1.0;
    std::string line;
    const textlines::LineRead read = textlines::readLine(in, line);
    if (read == textlines::LineRead::End) {
      return true;
    }
    ++lineNumber;
    if (read == textlines::LineRead::TooLong) {
      tooLong(file, lineNumber);
      return false;
    }
    std::istringstream words(line);
    if (const auto i = textlines::readInteger(words)) {
      index = *i;
    }
    if (const auto v = textlines::readReal(words)) {
      value = *v;
    }
    return true;
  };

  long long index = -1;
  double value = -1.0;
  for (vgraph::node v : graph->graph.nodes) {
    (void)v;
    if (!readLine(index, value)) {
      return false;
    }
    if (index >= 0 && static_cast<std::size_t>(index) < graph->nodes.size() && graph->nodes[index]) {
      y[graph->nodes[index]] = value;
    }
  }
  for (vgraph::edge a : graph->graph.edges) {
    if (!readLine(index, value)) {
      return false;
    }
    objective += value * graph->arcWeight[a];
    if (index >= 0 && static_cast<std::size_t>(index) < graph->arcs.size() && graph->arcs[index]) {
      x[graph->arcs[index]] = value;
    }
  }
  computeObjective();
  const bool feasible = isFeasible();
  reportCheck(feasible, *this);
  std::cerr << "read solution has objective " << objective << std::endl;
  return true;
}
