// Section-by-section parser of DIMACS-challenge solution files.
//
// The files we write close the vertex list of the FinalSolution section with its own "END"
// before the "Edges" line; an "Edges" line right after that "END" reopens the section, so our
// own files read back completely.
#include "io/DimacsSolutionLoader.h"

#include <sstream>
#include <stdexcept>

#include "io/FileFormatException.h"
#include "io/FileLoader.h"
#include "io/TextLines.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "utility/InputFile.h"
#include "utility/Log.h"

namespace {

// Between means outside any section; the other states name the section that is open.
enum State { Between = 0, Comment = 1, Solutions = 2, Run = 3, FinalSolution = 4 };

}  // namespace

DimacsSolutionLoader::DimacsSolutionLoader(std::ifstream& in, const std::string& fileName, const DiGraph& graph)
    : in(in), fileName(fileName), graph(graph), solution(&graph), nodeById(graph)
{
}

vgraph::node DimacsSolutionLoader::nodeOf(std::uint64_t number) const
{
  // Numbers are looked up in the file-number map built from the graph in the constructor.
  const vgraph::node v = nodeById.find(number);
  if (!v) {
    throw FileFormatException("Solution contained unknown node", fileName, lineNumber);
  }
  return v;
}

Solution DimacsSolutionLoader::do_read()
{
  using textlines::equalsIgnoreCase;
  int state = Between;
  bool finalSolutionClosed = false;  // the last section closed was FinalSolution
  std::string raw;
  // Blank lines and lines starting with '#' are skipped; every other line either switches the
  // state or goes to the parser of the open section.
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = textlines::trim(raw);
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (state == Between) {
      if (equalsIgnoreCase(line, "section comment")) {
        state = Comment;
      } else if (equalsIgnoreCase(line, "section solutions")) {
        state = Solutions;
      } else if (equalsIgnoreCase(line, "section run")) {
        state = Run;
      } else if (equalsIgnoreCase(line, "section finalsolution")) {
        state = FinalSolution;
      } else if (finalSolutionClosed && textlines::startsWithIgnoreCase(line, "edges") &&
                 (line.size() == 5 || std::isspace(static_cast<unsigned char>(line[5])))) {
        state = FinalSolution;
        parse_tree(line);
      } else {
        LOG(Warn) << "Unknown Input in Line " << lineNumber << ": " << line << std::endl;
      }
      // Any line seen between sections clears the flag, so "Edges" can reopen the section only on
      // the very next line after its END.
      finalSolutionClosed = false;
      continue;
    }
    if (equalsIgnoreCase(line, "end")) {
      // END closes whichever section is open and records whether it was FinalSolution.
      finalSolutionClosed = state == FinalSolution;
      state = Between;
      continue;
    }
    switch (state) {
      case Comment:
        parse_comment(line);
        break;
      case Run:
        parse_run(line);
        break;
      case FinalSolution:
        parse_tree(line);
        break;
      default:  // the improvement history is not read
        break;
    }
  }
  // A file that ends inside an open section is rejected, even when its tree lines were already
  // read.
  if (state != Between) {
    throw FileFormatException("Unexpected end-of-file", fileName, lineNumber);
  }
  in.close();
  return Solution(solution);
}

void DimacsSolutionLoader::parse_comment(const std::string& line)
{
  std::istringstream words(line);
  std::string key;
  words >> key;
  std::string rest;
  std::getline(words, rest);
  rest = textlines::trim(rest);
  // Prefix matching also accepts keys such as "Name:"; these lines are only logged and never
  // stored.
  if (textlines::startsWithIgnoreCase(key, "Name")) {
    LOG(Info) << "read solution " << rest << std::endl;
  } else if (textlines::startsWithIgnoreCase(key, "Problem")) {
    LOG(Debug) << "solution has problem type " << rest << std::endl;
  }
}

void DimacsSolutionLoader::parse_run(const std::string& line)
{
  std::istringstream words(line);
  std::string key;
  words >> key;
  if (textlines::equalsIgnoreCase(key, "Primal")) {
    // A missing or unreadable number leaves the value unchanged without any error.
    if (const auto v = textlines::readReal(words)) {
      solution.objective = *v;
    }
  } else if (textlines::equalsIgnoreCase(key, "Dual")) {
    if (const auto v = textlines::readReal(words)) {
      solution.bound = *v;
    }
  }
}

void DimacsSolutionLoader::parse_tree(const std::string& line)
{
  using textlines::equalsIgnoreCase;
  std::istringstream words(line);
  std::string key;
  words >> key;
  // The vertex and edge counts are stored but never checked against the lines read.
  if (equalsIgnoreCase(key, "Vertices")) {
    if (const auto n = textlines::readInteger(words)) {
      vertexCount = *n;
    }
  } else if (equalsIgnoreCase(key, "Edges")) {
    if (const auto n = textlines::readInteger(words)) {
      edgeCount = *n;
    }
  } else if (equalsIgnoreCase(key, "E") || equalsIgnoreCase(key, "A")) {
    const auto a = textlines::readUnsigned(words);
    const auto b = textlines::readUnsigned(words);
    // An edge line without two readable numbers is ignored rather than rejected.
    if (!a || !b) {
      return;
    }
    const vgraph::node u = nodeOf(*a);
    const vgraph::node v = nodeOf(*b);
    // Between nodes joined by parallel edges the line stands for the cheapest of them.
    const vgraph::edge arc = graph.cheapestArc(u, v);
    if (!arc) {
      throw FileFormatException("Solution defined unknown edge", fileName, lineNumber);
    }
    // The chosen arc and both of its end nodes are marked, so edge lines alone also fill the node
    // values.
    solution.x[arc] = 1.0;
    solution.y[u] = 1.0;
    solution.y[v] = 1.0;
  } else if (equalsIgnoreCase(key, "V") || equalsIgnoreCase(key, "N")) {
    if (const auto a = textlines::readUnsigned(words)) {
      solution.y[nodeOf(*a)] = 1.0;
    }
  }
}

Solution FileLoader::readSolution(const std::string& path, const STPInstance& instance)
{
  std::ifstream in;
  if (!openInputFile(in, path)) {
    throw FileFormatException("Error opening input file", path, 0);
  }
  DimacsSolutionLoader loader(in, path, instance.digraph);
  return loader.do_read();
}
