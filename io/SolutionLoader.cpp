// Tree solution files. Keywords (signature letter, section headers, "end", "eof", keys) are
// compared without regard to letter case; headers, "end" and "eof" must make up the whole line.
#include "io/SolutionLoader.h"

#include <cctype>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "io/FileFormatException.h"
#include "io/TextLines.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "utility/Log.h"

namespace {

// Outside a section, Expect names the only header accepted next, so the sections must come in the
// order Comment, Tree, then "eof". Section names the section the current line belongs to.
enum class Expect { Comment, Tree, Eof };
enum class Section { None, Comment, Tree };

// Removes white space and punctuation at both ends (quotes around a name disappear).
std::string stripValue(const std::string& s)
{
  std::size_t b = 0;
  std::size_t e = s.size();
  auto junk = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isspace(u) || std::ispunct(u);
  };
  // For `  "steiner 1";` both loops stop at letters or digits and leave `steiner 1`. A string made
  // only of such characters gives an empty result, because e stops at b.
  while (b < e && junk(s[b])) {
    ++b;
  }
  while (e > b && junk(s[e - 1])) {
    --e;
  }
  return s.substr(b, e - b);
}

}  // namespace

SolutionLoader::SolutionLoader(std::ifstream& in, const std::string& fileName, const DiGraph& graph)
    : in(in),
      fileName(fileName),
      graph(graph),
      instance(graph.instance),
      solution(&graph),
      givenObjective(std::numeric_limits<double>::quiet_NaN()),
      lowerBound(std::numeric_limits<double>::quiet_NaN()),
      nodeById(graph)
{
}

// Maps a file node number to its working-graph node. A number that names no node ends the reading
// with `message` and the current line number.
vgraph::node SolutionLoader::nodeOf(std::uint64_t number, const char* message) const
{
  const vgraph::node v = nodeById.find(number);
  if (!v) {
    throw FileFormatException(message, fileName, static_cast<int>(lineNumber));
  }
  return v;
}

void SolutionLoader::unknownInput(const std::string& line) const
{
  LOG(Warn) << "Unknown Input in Line " << lineNumber << ": " << line << std::endl;
}

Solution SolutionLoader::do_read()
{
  using textlines::equalsIgnoreCase;
  std::string raw;
  // The first line must be exactly the signature. The stream is closed here because the throw
  // skips the close at the end.
  if (!std::getline(in, raw) || !equalsIgnoreCase(raw, "34E32945")) {
    in.close();
    throw FileFormatException("Invalid File Signature", fileName, 1);
  }
  Expect expect = Expect::Comment;
  Section section = Section::None;
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = textlines::trim(raw);
    // Lines are trimmed first. Blank lines and lines starting with '#' are skipped in every state,
    // inside sections included.
    if (line.empty() || line[0] == '#') {
      continue;
    }
    switch (section) {
      // A header out of order is only warned about. For example, "section tree" before the comment
      // section is ignored, and the edge lines that follow then arrive here and are only warned
      // about too.
      case Section::None:
        if (expect == Expect::Comment && equalsIgnoreCase(line, "section comment")) {
          section = Section::Comment;
        } else if (expect == Expect::Tree && equalsIgnoreCase(line, "section tree")) {
          section = Section::Tree;
        } else if (expect == Expect::Eof && equalsIgnoreCase(line, "eof")) {
          // Later lines are still read. Another "eof" runs the end checks again.
          parse_end();
        } else {
          unknownInput(line);
        }
        break;
      case Section::Comment:
        if (equalsIgnoreCase(line, "end")) {
          section = Section::None;
          expect = Expect::Tree;
        } else {
          parse_comment(line);
        }
        break;
      case Section::Tree:
        if (equalsIgnoreCase(line, "end")) {
          section = Section::None;
          expect = Expect::Eof;
        } else {
          parse_tree(line);
        }
        break;
    }
  }
  in.close();
  // `complete` is set only by parse_end. So a file that lacks a section or its "eof" line, or has
  // them out of order, throws here.
  if (!complete) {
    throw FileFormatException("EOF mark is missing", fileName, static_cast<int>(lineNumber));
  }
  return Solution(solution);
}

void SolutionLoader::parse_comment(const std::string& line)
{
  std::istringstream words(line);
  std::string key;
  words >> key;
  // A key on its own leaves an empty value.
  const std::size_t start = line.find_first_not_of(" \n\r\t", key.size());
  const std::string value = start == std::string::npos ? "" : stripValue(line.substr(start));
  if (textlines::equalsIgnoreCase(key, "Name")) {
    LOG(Info) << "read solution " << value << std::endl;
  } else if (textlines::equalsIgnoreCase(key, "UpperBound")) {
    // The number is read from the words after the key. If it is not a number, givenObjective stays
    // NaN.
    if (const auto v = textlines::readReal(words)) {
      givenObjective = *v;
    }
  } else if (textlines::equalsIgnoreCase(key, "LowerBound")) {
    if (const auto v = textlines::readReal(words)) {
      lowerBound = *v;
      // The lower bound also becomes the bound of the returned solution.
      solution.bound = *v;
    }
  }
}

void SolutionLoader::parse_tree(const std::string& line)
{
  using textlines::equalsIgnoreCase;
  std::istringstream words(line);
  std::string key;
  words >> key;
  // All four keys are handled alike: two node numbers and a weight. A line with a field missing is
  // only warned about.
  if (equalsIgnoreCase(key, "E") || equalsIgnoreCase(key, "A") || equalsIgnoreCase(key, "ES") ||
      equalsIgnoreCase(key, "AS")) {
    const auto a = textlines::readUnsigned(words);
    const auto b = textlines::readUnsigned(words);
    const auto w = textlines::readReal(words);
    if (!a || !b || !w) {
      unknownInput(line);
      return;
    }
    const vgraph::node u = nodeOf(*a, "Solution contained unknown node");
    const vgraph::node v = nodeOf(*b, "Solution contained unknown node");
    // Between nodes joined by parallel edges the line's weight tells which one it means.
    vgraph::edge arc = graph.cheapestArc(u, v);
    if (!arc) {
      throw FileFormatException("Solution defined unknown edge", fileName, static_cast<int>(lineNumber));
    }
    // Among the arcs from u to v, the last one whose weight equals the line's weight exactly
    // replaces the cheapest. For example, with parallel arcs of weight 3 and 5 and a line weight
    // of 5, arc 5 is chosen. If no arc matches, the check below throws.
    for (vgraph::adjEntry adj : u->adjEntries) {
      const vgraph::edge a = adj->theEdge();
      if (a->source() == u && a->target() == v && graph.getArcWeight(a) == *w) arc = a;
    }
    if (graph.getArcWeight(arc) != *w) {
      throw FileFormatException("Solution defined edge with different weight than instance", fileName,
                                static_cast<int>(lineNumber));
    }
    solution.x[arc] = 1.0;
    solution.y[u] = 1.0;
    solution.y[v] = 1.0;
  } else if (equalsIgnoreCase(key, "Root")) {
    const auto r = textlines::readUnsigned(words);
    if (!r) {
      unknownInput(line);
      return;
    }
    const vgraph::node v = nodeOf(*r, "Solution defined unknown root node");
    solution.root = v;
    LOG(Info) << "Root: " << *r << " " << v->index() << std::endl;
  } else if (equalsIgnoreCase(key, "Arcs")) {
    if (!instance->directed) {
      throw FileFormatException("Solution is directed but instance is undirected", fileName,
                                static_cast<int>(lineNumber));
    }
  }
}

void SolutionLoader::parse_end()
{
  // isFeasible sets `valid`. An infeasible tree is only warned about; it is still returned.
  solution.isFeasible();
  if (!solution.valid) {
    LOG(Warn) << "WARNING: Solution is not feasible" << std::endl;
  }
  solution.computeObjective();
  const double computed = solution.getObjective();
  // Only a positive UpperBound is compared. A missing one (NaN) or zero skips the check. Equality
  // is exact, so a value rounded in the file gives the warning.
  if (givenObjective > 0 && !(givenObjective == computed)) {
    LOG(Warn) << "WARNING: Objective value given in solution file differers from our calculation: " << givenObjective
              << " \u2260 " << computed << std::endl;
  }
  complete = true;
}
