// STPLoader: the SteinLib STP reader.
//
// Lines are read from a chunk buffer and parsed in place (the reader sees millions of edge
// lines on large instances). The fields of a line follow the formatted-scan rules the format
// was defined with: a key word, then integers and reals scanned as strtol and strtod scan them
// (std::from_chars for the usual forms, the C functions for the rest); a conversion that
// fails ends the scan, and the number of fields read decides what a Graph-section line is.
// Every field is reset before every line, so nothing of an earlier line is ever reused.
//
// What the solver cannot use is refused here, with the line: a number that is only part of
// its field, a key a section does not know, a negative edge weight or prize (MWCS node
// weights are signed), a value or a sum of values the LP cannot hold, presolve records naming
// nodes the file does not have, and sections out of their order.
#include "io/STPLoader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/detail/PageMemory.h"
#include "io/FileFormatException.h"
#include "model/EdgeFacts.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"

using vgraph::edge;
using vgraph::node;

namespace {

constexpr std::size_t kMaxLineLength = STPLoader::maxLineLength;

// Hands out the lines of a stream, NUL-terminated in place, without their '\n'. atEnd() is set
// by the read that meets the end of the data (as getline sets eof), so a file ending with a
// line break yields one more, empty, line.
class LineReader {
 public:
  explicit LineReader(std::istream& in) : in_(in), buf_(kChunk + 1) {}

  bool atEnd() const { return atEnd_; }

  // The next line; sets `tooLong` (and returns nothing useful) for a line over the limit.
  char* next(std::size_t& length, bool& tooLong) {
    tooLong = false;
    for (;;) {
      char* start = buf_.data() + pos_;
      char* nl = static_cast<char*>(std::memchr(start, '\n', end_ - pos_));
      if (nl != nullptr) {
        length = static_cast<std::size_t>(nl - start);
        *nl = '\0';
        pos_ += length + 1;
        tooLong = length > kMaxLineLength;
        return start;
      }
      if (end_ - pos_ > kMaxLineLength) {
        tooLong = true;
        return start;
      }
      if (streamDone_) {
        length = end_ - pos_;
        buf_[end_] = '\0';
        pos_ = end_;
        atEnd_ = true;
        return start;
      }
      refill();
    }
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;

  void refill() {
    const std::size_t rest = end_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, rest);
    pos_ = 0;
    end_ = rest;
    in_.read(buf_.data() + end_, static_cast<std::streamsize>(kChunk - end_));
    end_ += static_cast<std::size_t>(in_.gcount());
    if (!in_) streamDone_ = true;
  }

  std::istream& in_;
  std::vector<char> buf_;  // one spare byte for the terminating NUL of a last line
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool streamDone_ = false;
  bool atEnd_ = false;
};

// The fields of one line, scanned left to right like "%s %ld %ld %lf".
class Fields {
 public:
  explicit Fields(const char* line) : p_(line), end_(line + std::strlen(line)) {}

  // The next white-space separated word; false at the end of the line.
  bool word(std::string_view& out) {
    while (*p_ != '\0' && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    if (*p_ == '\0') return false;
    const char* start = p_;
    while (*p_ != '\0' && !std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return true;
  }
  // A decimal integer; out-of-range values come back clamped (and then fail range checks).
  // The common forms (digits, a minus and digits) go through std::from_chars; anything else
  // (a plus sign, no digits) through strtol, so every input scans as strtol scans it.
  bool integer(long& out) {
    const char* q = skipSpace(p_);
    if (startsNumber(q)) {
      long v = 0;
      const auto [end, ec] = std::from_chars(q, end_, v);
      if (ec == std::errc::result_out_of_range) {
        v = *q == '-' ? std::numeric_limits<long>::min() : std::numeric_limits<long>::max();
      }
      p_ = end;
      out = v;
      return true;
    }
    char* end = nullptr;
    const long v = std::strtol(p_, &end, 10);
    if (end == p_) return false;
    p_ = end;
    out = v;
    return true;
  }
  // A real number, correctly rounded as strtod rounds it. Decimal forms go through
  // std::from_chars; hexadecimal ones, a plus sign, a leading point, infinities, NaNs and
  // values out of range through strtod.
  bool real(double& out) {
    const char* q = skipSpace(p_);
    if (startsNumber(q) && !hexPrefix(q)) {
      double v = 0.0;
      const auto [end, ec] = std::from_chars(q, end_, v);
      if (ec == std::errc()) {
        p_ = end;
        out = v;
        return true;
      }
    }
    char* end = nullptr;
    const double v = std::strtod(p_, &end);
    if (end == p_) return false;
    p_ = end;
    out = v;
    return true;
  }
  bool realFloat(float& out) {
    char* end = nullptr;
    const float v = std::strtof(p_, &end);
    if (end == p_) return false;
    p_ = end;
    out = v;
    return true;
  }
  // The last number read filled its whole field (white space or the line's end follows it).
  bool wholeField() const {
    return *p_ == '\0' || std::isspace(static_cast<unsigned char>(*p_));
  }
  // Nothing but white space is left.
  bool empty() const {
    const char* q = p_;
    while (*q != '\0' && std::isspace(static_cast<unsigned char>(*q))) ++q;
    return *q == '\0';
  }
  // The rest of the line after the white space that follows the key.
  std::string_view rest() {
    while (*p_ != '\0' && std::isspace(static_cast<unsigned char>(*p_))) ++p_;
    return std::string_view(p_);
  }

 private:
  static const char* skipSpace(const char* q) {
    while (*q != '\0' && std::isspace(static_cast<unsigned char>(*q))) ++q;
    return q;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  // A digit, or a minus sign and a digit.
  static bool startsNumber(const char* q) {
    return isDigit(q[0]) || (q[0] == '-' && isDigit(q[1]));
  }
  static bool hexPrefix(const char* q) {
    if (*q == '-') ++q;
    return q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
  }

  const char* p_;
  const char* end_;  // the line's terminating NUL
};

bool equalsNoCase(std::string_view a, const char* b) {
  const std::size_t n = std::strlen(b);
  return a.size() == n && strncasecmp(a.data(), b, n) == 0;
}

bool startsWithNoCase(std::string_view a, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return a.size() >= n && strncasecmp(a.data(), prefix, n) == 0;
}

// Leading and trailing white space and punctuation removed.
std::string trimmed(std::string_view s) {
  auto strip = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isspace(u) || std::ispunct(u);
  };
  while (!s.empty() && strip(s.front())) s.remove_prefix(1);
  while (!s.empty() && strip(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string trailingSpaceRemoved(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// A weight or prize that is not integral (negative fractions included).
bool fractional(double w) { return std::fabs(w - std::trunc(w)) >= 1e-10; }

// Lines skipped wherever they stand, before the signature too: empty, comment ("#") and
// carriage-return lines.
bool skippedLine(const char* line, std::size_t length) {
  return length == 0 || line[0] == '#' || line[0] == '\r';
}

// The line's first word is `word` (compared without regard to case).
bool firstWordIs(std::string_view line, const char* word) {
  const std::size_t n = std::strlen(word);
  return startsWithNoCase(line, word) &&
         (line.size() == n || std::isspace(static_cast<unsigned char>(line[n])));
}

enum class Section { Outside, Comment, Graph, Terminals, Coordinates, MaximumDegrees, Presolve };

// The section headers, with the names messages use.
struct Header {
  const char* text;
  Section section;
  const char* name;
};
constexpr Header kHeaders[] = {
    {"SECTION Comment", Section::Comment, "Comment"},
    {"SECTION Graph", Section::Graph, "Graph"},
    {"SECTION Terminals", Section::Terminals, "Terminals"},
    {"SECTION Coordinates", Section::Coordinates, "Coordinates"},
    {"SECTION Presolve", Section::Presolve, "Presolve"},
    {"SECTION MaximumDegrees", Section::MaximumDegrees, "MaximumDegrees"},
};
// Every file has these three, in this order: progress k (1..3) waits for the k-th of them.
constexpr Header kRequired[] = {kHeaders[0], kHeaders[1], kHeaders[2]};

// "<what> above <limit>", the limit as a stream writes it.
std::string aboveLimit(const char* what, double limit) {
  std::ostringstream text;
  text << what << " above " << limit;
  return text.str();
}

class Reader {
 public:
  Reader(std::istream& in, const std::string& path, STPInstance& inst)
      : lines_(in), path_(path), inst_(inst) {}

  void run();

 private:
  [[noreturn]] void fail(const std::string& message) const {
    throw FileFormatException(message, path_, lineNumber_);
  }
  node nodeOf(long number) const { return table_[static_cast<std::size_t>(number)]; }
  bool isNode(long number) const { return number >= 1 && number <= n_; }

  bool outside(std::string_view line);
  void comment(const char* line);
  void graphLine(const char* line);
  void terminalsLine(const char* line);
  void coordinatesLine(const char* line);
  void degreesLine(const char* line);
  void presolveLine(const char* line);
  // The stored weight of an edge read with weight w; updates the weight flags.
  double applyWeightRules(double w);
  // Counts |v| into the sum of all weights and prizes; refuses a sum the LP cannot hold.
  void addToSum(double v);
  // Remembers the larger of a presolve record's node numbers a and b (b = a for one node),
  // to be checked against the node count of the file, or of the instance before the presolve,
  // once the file is read.
  void checkRecordNodes(long a, long b, const char* message);
  void reserveEdges(long count);
  void growEdgeLists();
  // Makes the gathered edges and writes their ends and weights into the edge arrays.
  void storeEdgeArrays();
  void settle();

  LineReader lines_;
  const std::string& path_;
  STPInstance& inst_;
  int lineNumber_ = 1;
  int progress_ = 1;
  Section section_ = Section::Outside;
  std::vector<node> table_{nullptr};  // slot i: the node of file number i
  long n_ = 0;
  bool nodesSeen_ = false;
  long degreeCounter_ = 1;
  bool coordinatesClosed_ = false;  // the Coordinates section ended; progress 6 came from it
  bool degreesRead_ = false;        // a MaximumDegrees section ended
  bool firstWeightSeen_ = false;
  double firstWeight_ = 0.0;
  // By read order, on the graph core's big blocks (huge pages on large files). File numbers fit
  // 32 bits (at most maxNodes).
  template <class T>
  using BigVector = std::vector<T, vgraph::detail::BlockAllocator<T>>;
  BigVector<std::pair<std::uint32_t, std::uint32_t>> edgeEnds_;
  BigVector<double> edgeWeights_;
  std::size_t declaredEdges_ = 0;  // the "Edges"/"Arcs" count, a hint only
  // What the file says and what it holds, for the warnings at its end (line numbers 0: none).
  long edgesDeclared_ = -1;
  long terminalsDeclared_ = -1;
  int missingWeightLine_ = 0;
  // Sum of the absolute weights and prizes read so far.
  double sum_ = 0.0;
  // Presolve records whose largest node number waits for the "OrgNodes" line, wherever it
  // stands: line, number, message.
  struct PendingRecord {
    int line;
    long number;
    const char* message;
  };
  std::vector<PendingRecord> pendingRecords_;
  void checkPendingRecords() const;
  void warnAboutCounts() const;
};

void Reader::run() {
  std::size_t length = 0;
  bool tooLong = false;
  // The signature opens the first line that is not skipped, as the loader finds it.
  for (;;) {
    const char* first = lines_.next(length, tooLong);
    if (tooLong) fail("Line too long");
    if (!skippedLine(first, length)) {
      if (length < 8 || strncasecmp(first, "33d32945", 8) != 0) fail("Invalid File Signature");
      break;
    }
    if (lines_.atEnd()) fail("Invalid File Signature");
    ++lineNumber_;
  }
  for (;;) {
    if (lines_.atEnd()) fail("EOF mark is missing");
    ++lineNumber_;
    char* line = lines_.next(length, tooLong);
    if (tooLong) fail("Line too long");
    if (skippedLine(line, length)) continue;
    if (line[length - 1] == '\r') line[--length] = '\0';
    switch (section_) {
      case Section::Outside:
        if (outside(std::string_view(line, length))) return;
        break;
      case Section::Comment:
        comment(line);
        break;
      case Section::Graph:
        graphLine(line);
        break;
      case Section::Terminals:
        terminalsLine(line);
        break;
      case Section::Coordinates:
        coordinatesLine(line);
        break;
      case Section::MaximumDegrees:
        degreesLine(line);
        break;
      case Section::Presolve:
        presolveLine(line);
        break;
    }
  }
}

// Comment, Graph and Terminals come first, in this order: any other header or the EOF mark
// before one of them is done names the missing one, and one of them again after its turn is a
// second one. After them, Coordinates is accepted right after the Terminals section only
// (later it is skipped with its lines), MaximumDegrees right after the Terminals or the
// Coordinates section (elsewhere it is refused), Presolve sections any time, and a lone "END"
// closes the way to the first two. Other lines outside a section are
// skipped. Returns true at the EOF mark.
bool Reader::outside(std::string_view line) {
  const Header* header = nullptr;
  for (const Header& h : kHeaders) {
    if (startsWithNoCase(line, h.text)) {
      header = &h;
      break;
    }
  }
  const bool eof = header == nullptr && firstWordIs(line, "EOF");
  if (header == nullptr && !eof) {
    if (startsWithNoCase(line, "END") && progress_ == 4) progress_ = 6;
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    const Header& required = kRequired[k];
    if (header != nullptr && header->section == required.section && progress_ > k + 1) {
      fail(std::string("Second ") + required.name + " section");
    }
  }
  if (progress_ <= 3) {
    const Header& expected = kRequired[progress_ - 1];
    if (header == nullptr || header->section != expected.section) {
      fail(std::string("Missing ") + expected.name + " section before " +
           (eof ? std::string("EOF") : std::string(header->name) + " section"));
    }
    section_ = header->section;
    return false;
  }
  if (eof) {
    settle();
    return true;
  }
  switch (header->section) {
    case Section::Coordinates:
      if (progress_ == 4) section_ = Section::Coordinates;
      break;
    case Section::MaximumDegrees:
      // The bounds change the problem: a section that is not read would leave a degree-bounded
      // file to be solved without them. It is read right after the Terminals or the Coordinates
      // section, and refused anywhere else.
      if (progress_ == 4 || (progress_ == 6 && coordinatesClosed_)) {
        section_ = Section::MaximumDegrees;
        inst_.problemType = toInt(ProblemType::DCST);
      } else if (degreesRead_) {
        fail("Second MaximumDegrees section");
      } else {
        fail("MaximumDegrees section out of order");
      }
      break;
    case Section::Presolve:
      section_ = Section::Presolve;
      break;
    default:
      break;
  }
  return false;
}

void Reader::comment(const char* line) {
  Fields f(line);
  std::string_view key;
  if (!f.word(key)) return;  // a blank line has no key
  const std::string_view value = f.rest();
  if (key == "Name") {
    if (value.find("MWCS") != std::string_view::npos) {
      inst_.problemType = toInt(ProblemType::MWCS);
      inst_.uniformWeights = true;
    }
    inst_.name = trimmed(value);
  } else if (equalsNoCase(key, "Date")) {
    inst_.date = trimmed(value);
  } else if (equalsNoCase(key, "Creator") || equalsNoCase(key, "Remark")) {
  } else if (equalsNoCase(key, "END")) {
    section_ = Section::Outside;
    progress_ = 2;
  } else if (equalsNoCase(key, "Problem") && params.problemtype == ProblemType::Unknown) {
    // Trailing blanks are not part of the declaration (real files carry them).
    const std::string declared = trailingSpaceRemoved(value);
    auto is = [&declared](const char* text) { return equalsNoCase(declared, text); };
    if (is("\"Prize-Collecting Steiner Problem in Graphs\"") ||
        is("\"Prize-collecting Steiner Tree\"")) {
      inst_.problemType = toInt(ProblemType::PCSTP);
      inst_.prizeCollecting = true;
    } else if (is("\"Rooted Prize-Collecting Steiner Problem in Graphs\"")) {
      inst_.problemType = toInt(ProblemType::PCSTP);
      inst_.prizeCollecting = true;
      inst_.rooted = true;
    } else if (is("\"Maximum Node Weight Connected Subgraph\"")) {
      inst_.problemType = toInt(ProblemType::MWCS);
      inst_.uniformWeights = true;
    } else if (is("\"Classical Steiner tree problem in graph\"")) {
      inst_.problemType = toInt(ProblemType::STP);
    } else if (is("\"Degree-Constrained Steiner Trees in Graphs\"")) {
    } else {
      std::cerr << "Unknown Problem: " << value << std::endl;
      std::cerr << "Expected declaration Problem \"Prize-Collecting Steiner Problem in Graphs\" "
                   "or Problem \"Maximum Node Weight Connected Subgraph\" instead"
                << std::endl;
      fail("Unknown problem declaration in STP file");
    }
  } else {
    LOG(Info) << "Unknown Comment Section Element: " << key << std::endl;
  }
}

void Reader::graphLine(const char* line) {
  Fields f(line);
  std::string_view key;
  long a = 0;
  long b = 0;
  double w = 0.0;
  int k = 0;
  // An edge line ("E" or "A") must give two whole node numbers and, where weights are read, a
  // weight that is a whole number field when there is one: a field that is only partly a
  // number would otherwise end the scan early and the edge be dropped or misread.
  const bool edgeKey = (line[0] == 'E' || line[0] == 'A') &&
                       (line[1] == '\0' || std::isspace(static_cast<unsigned char>(line[1])));
  const bool weighted = inst_.problemType != toInt(ProblemType::MWCS);
  if (f.word(key)) {
    k = 1;
    if (f.integer(a) && (!edgeKey || f.wholeField())) {
      k = 2;
      if (f.integer(b) && (!edgeKey || f.wholeField())) {
        k = 3;
        if (f.real(w)) {
          k = 4;
          if (edgeKey && weighted && !f.wholeField()) fail("Invalid Edge Definition");
        } else if (edgeKey && weighted && !f.empty()) {
          fail("Invalid Edge Definition");
        }
      }
    }
  }
  if (edgeKey && k < 3) fail("Invalid Edge Definition");
  if (edgeKey && k == 3 && weighted && !missingWeightLine_) missingWeightLine_ = lineNumber_;
  if (k >= 3) {
    if (line[0] != 'E' && line[0] != 'A') fail("Invalid Graph Section Element");
    if (!isNode(a) || !isNode(b)) fail("Invalid Edge Definition");
    if (!std::isfinite(w)) fail("Invalid Edge Definition");
    if (weighted) {
      // A negative weight has no place in a minimisation over trees (a tree would gain by
      // every such edge it takes); the LP holds magnitudes up to the limit.
      if (w < 0.0) fail("Negative edge weight");
      if (w > STPLoader::maxMagnitude) fail(aboveLimit("Edge weight", STPLoader::maxMagnitude));
      addToSum(w);
    }
    // The node in slot i has file number i. Ends and weights are gathered here; the edges are
    // made in read order once the file is read, with the end nodes loaded a few edges ahead,
    // and the edge arrays are filled once (growing them edge by edge copies them over and
    // over on large files).
    if (edgeEnds_.size() == edgeEnds_.capacity()) growEdgeLists();
    edgeEnds_.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
    edgeWeights_.push_back(inst_.problemType != toInt(ProblemType::MWCS) ? applyWeightRules(w) : 0.0);
  } else if (k == 2) {
    // A count is one whole number and nothing after it ("Nodes 5.5" is no count of 5); a
    // second "Nodes" line would make file numbers ambiguous; a negative count is nonsense.
    const bool count =
        equalsNoCase(key, "Nodes") || equalsNoCase(key, "Edges") || equalsNoCase(key, "Arcs");
    if (count && (a < 0 || !f.empty())) fail("Invalid Graph Section Element");
    if (equalsNoCase(key, "Nodes")) {
      if (nodesSeen_) fail("Invalid Graph Section Element");
      if (a > STPLoader::maxNodes) fail("Too many nodes");
      nodesSeen_ = true;
      n_ = a;
      table_.assign(static_cast<std::size_t>(n_) + 1, nullptr);
      // No adjacency array yet: each node gets one of exactly its degree once the edges are
      // known (storeEdgeArrays), so a node that no edge touches costs its record alone.
      for (long i = 1; i <= n_; ++i) {
        table_[static_cast<std::size_t>(i)] = inst_.graph.newNode(inst_.graph.nodeIndexBound(), 0);
      }
      inst_.origNodeId.init(inst_.graph, 0u);
      for (long i = 1; i <= n_; ++i) {
        inst_.origNodeId[table_[static_cast<std::size_t>(i)]] = static_cast<std::uint64_t>(i);
      }
    } else if (equalsNoCase(key, "Edges")) {
      inst_.directed = false;
      edgesDeclared_ = a;
      reserveEdges(a);
    } else if (equalsNoCase(key, "Arcs")) {
      inst_.directed = true;
      edgesDeclared_ = a;
      reserveEdges(a);
    }
  } else if (k == 1) {
    if (!equalsNoCase(key, "END")) fail("Invalid Graph Section Element");
    section_ = Section::Outside;
    progress_ = 3;
  } else {
    fail("Invalid Graph Section Element");
  }
}

void Reader::reserveEdges(long count) {
  // The count is only a hint: a short file may claim any number. The lists start small and
  // grow with what is read, up to the claimed count at once when the file keeps its word, so
  // memory follows the edges actually read (at most twice that) and an honest file is not
  // copied more than a few times.
  constexpr std::size_t kFirstReservation = std::size_t{1} << 16;
  declaredEdges_ = count > 0 ? static_cast<std::size_t>(count) : 0;
  const std::size_t n = std::min(declaredEdges_, kFirstReservation);
  edgeEnds_.reserve(n);
  edgeWeights_.reserve(n);
}

void Reader::growEdgeLists() {
  const std::size_t size = edgeEnds_.size();
  std::size_t next = std::max<std::size_t>(2 * size, 1024);
  if (size < declaredEdges_) next = std::min(next, declaredEdges_);
  edgeEnds_.reserve(next);
  edgeWeights_.reserve(next);
}

void Reader::storeEdgeArrays() {
  constexpr std::size_t kAhead = 16;
  const std::size_t m = edgeEnds_.size();
  {
    // Each node's adjacency array at its final size, in node order (a loop is two entries).
    std::vector<std::uint32_t> degree(table_.size(), 0);
    for (const auto& [a, b] : edgeEnds_) {
      ++degree[a];
      ++degree[b];
    }
    for (std::size_t i = 1; i < table_.size(); ++i) {
      if (degree[i] > 0) inst_.graph.reserveAdjacency(table_[i], static_cast<int>(degree[i]));
    }
  }
  for (std::size_t k = 0; k < m; ++k) {
    if (k + kAhead < m) {
      __builtin_prefetch(nodeOf(static_cast<long>(edgeEnds_[k + kAhead].first)));
      __builtin_prefetch(nodeOf(static_cast<long>(edgeEnds_[k + kAhead].second)));
    }
    inst_.graph.newEdge(nodeOf(static_cast<long>(edgeEnds_[k].first)),
                        nodeOf(static_cast<long>(edgeEnds_[k].second)));
  }
  inst_.edgeWeight.init(inst_.graph, 0.0);
  inst_.origEdgeEnds.init(inst_.graph, {0u, 0u});
  // The edges were made just above, so list position k is the k-th edge read.
  std::size_t k = 0;
  for (edge e : inst_.graph.edges) {
    inst_.edgeWeight[e] = edgeWeights_[k];
    inst_.origEdgeEnds[e] = edgeEnds_[k];
    ++k;
  }
  // What valid() checks (loops, repeated ends, connectivity), found on the flat table while it
  // is here instead of on the graph's records later; nodes 1..n are the graph's nodes when the
  // graph held nothing before.
  vgraph::Graph& G = inst_.graph;
  if (G.numberOfNodes() == n_ && static_cast<std::size_t>(G.numberOfEdges()) == m) {
    inst_.readFacts.facts = edgefacts::ofEndPairs({edgeEnds_.data(), m}, static_cast<std::uint32_t>(n_));
    inst_.readFacts.nodes = G.numberOfNodes();
    inst_.readFacts.edges = G.numberOfEdges();
    inst_.readFacts.nodeBound = G.nodeIndexBound();
    inst_.readFacts.edgeBound = G.edgeIndexBound();
  }
  edgeWeights_ = {};
  edgeEnds_ = {};
}

void Reader::addToSum(double v) {
  sum_ += std::fabs(v);
  if (!(sum_ <= STPLoader::maxMagnitude)) {
    fail(aboveLimit("Sum of weights and prizes", STPLoader::maxMagnitude));
  }
}

// Weights are finite and not negative here.
double Reader::applyWeightRules(double w) {
  const double stored = w;
  if (fractional(w)) inst_.integerWeights = false;
  // Uniform means every stored weight equals the first one.
  if (!firstWeightSeen_) {
    firstWeightSeen_ = true;
    firstWeight_ = stored;
  } else if (stored != firstWeight_) {
    inst_.uniformWeights = false;
  }
  if (w > inst_.maxEdgeWeight) inst_.maxEdgeWeight = w;
  return stored;
}

// Keys "Terminals", "Root"/"RootP", "TP", "T" and "END" (without regard to case); any other
// key, a header among them included (the section's "END" missing), is refused, as are a node
// number or count that is not one whole field and a value after it that is not a number
// filling its field. Fields after the value are not read (as on edge lines).
void Reader::terminalsLine(const char* line) {
  Fields f(line);
  std::string_view key;
  if (!f.word(key)) return;  // a blank line has no key
  if (equalsNoCase(key, "END")) {
    section_ = Section::Outside;
    progress_ = 4;
    return;
  }
  const bool root = equalsNoCase(key, "Root") || equalsNoCase(key, "RootP");
  const char* invalid = root ? "Invalid Root Definition" : "Invalid Terminal Definition";
  const bool terminal = equalsNoCase(key, "T") || equalsNoCase(key, "TP");
  if (!root && !terminal && !equalsNoCase(key, "Terminals")) fail(invalid);
  long i = 0;
  double p = 0.0;
  if (!f.integer(i) || !f.wholeField()) fail(invalid);
  if (f.real(p)) {
    if (!f.wholeField() || !std::isfinite(p)) fail(invalid);
  } else if (!f.empty()) {
    fail(invalid);
  }
  if (equalsNoCase(key, "Terminals")) {
    if (i < 0) fail(invalid);
    terminalsDeclared_ = i;
  } else if (root) {
    // A rooted instance names its root: node 0 is none.
    if (!isNode(i)) fail(invalid);
    inst_.rooted = true;
    inst_.root = nodeOf(i);
  } else if (equalsNoCase(key, "TP")) {
    if (!isNode(i)) fail(invalid);
    // A prize is what a tree gains by a node: a negative one is a cost the format has no
    // place for (a prize-collecting instance pays for nodes only through its edges).
    if (p < 0.0) fail("Negative prize");
    if (p > STPLoader::maxMagnitude) fail(aboveLimit("Prize", STPLoader::maxMagnitude));
    addToSum(p);
    node v = nodeOf(i);
    inst_.nodePrize[v] = p;
    inst_.prizeCollecting = true;
    inst_.problemType = toInt(ProblemType::PCSTP);
    inst_.prizeTerminals.push_back(v);
    inst_.terminals.insert(v);
    if (fractional(p)) inst_.integerWeights = false;
  } else {
    if (!isNode(i)) fail(invalid);
    node v = nodeOf(i);
    if (inst_.problemType == toInt(ProblemType::MWCS)) {
      // Node weights are signed: the limit holds for their magnitude.
      if (std::fabs(p) > STPLoader::maxMagnitude) {
        fail(aboveLimit("Node weight magnitude", STPLoader::maxMagnitude));
      }
      addToSum(p);
      inst_.nodePrize[v] = p;
      inst_.prizeTerminals.push_back(v);
      if (fractional(p)) inst_.integerWeights = false;
    }
    inst_.terminals.insert(v);
  }
}

void Reader::coordinatesLine(const char* line) {
  inst_.hasCoordinates = true;
  Fields f(line);
  std::string_view key;
  long i = 0;
  long x = 0;
  long y = 0;
  if (!f.word(key)) return;
  if (f.integer(i) && f.integer(x)) f.integer(y);
  if (equalsNoCase(key, "DD")) {
    if (!isNode(i)) {
      LOG(Warn) << path_ << " line " << lineNumber_ << ": coordinates of unknown node " << i
                << " skipped" << std::endl;
      return;
    }
    inst_.coordinates[nodeOf(i)] = {static_cast<double>(x), static_cast<double>(y)};
  } else if (equalsNoCase(key, "END")) {
    section_ = Section::Outside;
    progress_ = 6;
    coordinatesClosed_ = true;
  }
}

void Reader::degreesLine(const char* line) {
  Fields f(line);
  std::string_view key;
  long d = 0;
  if (!f.word(key)) return;
  const bool read = f.integer(d) && f.wholeField();
  if (equalsNoCase(key, "MD")) {
    // A bound is a whole number that fits the 32 bits it is stored in.
    constexpr long kLargest = std::numeric_limits<std::uint32_t>::max();
    if (degreeCounter_ > n_ || !read || d < 0 || d > kLargest) {
      fail("Invalid Node Degree Restriction Definition");
    }
    inst_.maxDegree[nodeOf(degreeCounter_)] = static_cast<std::uint32_t>(d);
    ++degreeCounter_;
  } else if (equalsNoCase(key, "END")) {
    section_ = Section::Outside;
    progress_ = 5;
    degreesRead_ = true;
  }
}

// The records are numbers of the instance before the presolve: node numbers lie in 1..n, or
// in 1..OrgNodes when the file gives that larger count (checked at the end of the file, since
// "OrgNodes" may follow them). Weights, prizes and the fixed cost are finite and not negative,
// counts not negative; a number is one whole field; fields after the last one a key reads are
// not read.
void Reader::presolveLine(const char* line) {
  Fields f(line);
  std::string_view key;
  if (!f.word(key)) return;
  auto u64 = [](long v) { return static_cast<std::uint64_t>(v); };
  // The next field as a whole number of at least `least`, else the refusal `message`.
  auto integer = [&](long least, const char* message) {
    long v = 0;
    if (!f.integer(v) || !f.wholeField() || v < least) fail(message);
    return v;
  };
  // The next field as a finite, non-negative number; `absent` when the line ends before it,
  // unless `absent` is NaN (the field is required).
  auto real = [&](const char* message, double absent) {
    double v = absent;
    if (f.real(v)) {
      if (!f.wholeField() || !std::isfinite(v) || v < 0.0) fail(message);
    } else if (!f.empty() || std::isnan(absent)) {
      fail(message);
    }
    return v;
  };
  constexpr double kRequiredValue = std::numeric_limits<double>::quiet_NaN();
  const char* presolve = "Invalid Presolve Definition";
  const char* edgeRecord = "Invalid Edge Definition";
  const char* terminalRecord = "Invalid Terminal Definition";
  if (equalsNoCase(key, "Date")) {
    LOG(Info) << "Found Presolve Section: Date " << f.rest() << std::endl;
  } else if (equalsNoCase(key, "Fixed")) {
    const double w = real(presolve, 0.0);
    if (w > STPLoader::maxMagnitude) fail(presolve);
    inst_.fixedCost = w;
    inst_.presolved = true;
  } else if (equalsNoCase(key, "Upper") || equalsNoCase(key, "Lower")) {
  } else if (equalsNoCase(key, "OrgNodes")) {
    inst_.orgNodes = u64(integer(0, presolve));
  } else if (equalsNoCase(key, "OrgEdges")) {
    inst_.orgEdges = u64(integer(0, presolve));
  } else if (equalsNoCase(key, "OrgTerminals")) {
    inst_.orgTerminals = u64(integer(0, presolve));
  } else if (equalsNoCase(key, "Time")) {
    float t = 0.0f;
    if (!f.realFloat(t) || !f.wholeField() || !std::isfinite(t) || t < 0.0f) fail(presolve);
    inst_.presolveTime = t;
  } else if (equalsNoCase(key, "EA")) {
    const long a = integer(1, edgeRecord);
    const long b = integer(1, edgeRecord);
    const double w = real(edgeRecord, kRequiredValue);
    const long c = integer(0, edgeRecord);
    checkRecordNodes(a, b, edgeRecord);
    inst_.presolveEdgeMap[u64(c)].emplace_back(u64(a), u64(b), w);
  } else if (equalsNoCase(key, "EC") || equalsNoCase(key, "ED")) {
    const long a = integer(1, edgeRecord);
    const long b = integer(1, edgeRecord);
    const double w = real(edgeRecord, 0.0);
    checkRecordNodes(a, b, edgeRecord);
    auto& list = equalsNoCase(key, "EC") ? inst_.fixedEdges : inst_.deletedEdges;
    list.emplace_back(u64(a), u64(b), w);
  } else if (equalsNoCase(key, "T")) {
    const long a = integer(1, terminalRecord);
    checkRecordNodes(a, a, terminalRecord);
    inst_.fixedTerminals.emplace_back(u64(a), 0.0);
  } else if (equalsNoCase(key, "TP")) {
    const long a = integer(1, terminalRecord);
    const double w = real(terminalRecord, 0.0);
    checkRecordNodes(a, a, terminalRecord);
    inst_.fixedTerminals.emplace_back(u64(a), w);
  } else if (equalsNoCase(key, "END")) {
    section_ = Section::Outside;
    progress_ = 5;
  }
}

void Reader::checkRecordNodes(long a, long b, const char* message) {
  pendingRecords_.push_back({lineNumber_, std::max(a, b), message});
}

void Reader::checkPendingRecords() const {
  const std::uint64_t bound = std::max(static_cast<std::uint64_t>(n_), inst_.orgNodes);
  for (const PendingRecord& r : pendingRecords_) {
    if (static_cast<std::uint64_t>(r.number) > bound) {
      throw FileFormatException(r.message, path_, r.line);
    }
  }
}

// One warning each: counts that differ from the header lines (they stay unused), weights
// missing from edge lines.
void Reader::warnAboutCounts() const {
  const long edges = static_cast<long>(edgeEnds_.size());
  if (edgesDeclared_ >= 0 && edgesDeclared_ != edges) {
    LOG(Warn) << path_ << ": the " << (inst_.directed ? "Arcs" : "Edges") << " line gives "
              << edgesDeclared_ << ", the file has " << edges << " edge lines" << std::endl;
  }
  // A rooted file counts its root among the terminals.
  const bool rootApart = inst_.rooted && inst_.root != nullptr && !inst_.terminals.isMember(inst_.root);
  const long terminals = static_cast<long>(inst_.terminals.size()) + (rootApart ? 1 : 0);
  if (terminalsDeclared_ >= 0 && terminalsDeclared_ != terminals) {
    LOG(Warn) << path_ << ": the Terminals line gives " << terminalsDeclared_ << ", the file names "
              << terminals << " terminals" << (rootApart ? " (the root included)" : "") << std::endl;
  }
  if (missingWeightLine_ != 0) {
    LOG(Warn) << path_ << ": edge lines without a weight are read as weight 0 (the first in line "
              << missingWeightLine_ << ")" << std::endl;
  }
}

void Reader::settle() {
  checkPendingRecords();
  warnAboutCounts();
  storeEdgeArrays();
  const std::size_t slash = path_.find_last_of('/');
  const std::string fileName = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  if (inst_.name.empty()) inst_.name = fileName;
  const int type = inst_.problemType;
  if (type != toInt(ProblemType::STP) && type != toInt(ProblemType::DCST)) {
    // Stable, so equal prizes keep their file order and the root choice is reproducible.
    const vgraph::NodeArray<double>& prize = inst_.nodePrize;
    std::stable_sort(inst_.prizeTerminals.begin(), inst_.prizeTerminals.end(),
                     [&prize](node a, node b) { return prize[a] > prize[b]; });
    if (inst_.root == nullptr && !inst_.prizeTerminals.empty()) {
      inst_.root = inst_.prizeTerminals.front();
    }
  } else if (inst_.root == nullptr && !inst_.terminals.empty()) {
    inst_.root = inst_.terminals.nodes().front();
  }
  if (inst_.root == nullptr) {
    LOG(Warn) << path_ << ": the instance names no root and has no terminal to take it from"
              << std::endl;
  }
  const std::size_t dot = fileName.find_last_of('.');
  inst_.stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

}  // namespace

void STPLoader::read(std::istream& stream, const std::string& path, STPInstance& instance) {
  instance.integerWeights = true;
  instance.problemType = toInt(ProblemType::STP);
  auto close = [&stream] {
    if (auto* file = dynamic_cast<std::ifstream*>(&stream)) file->close();
  };
  try {
    Reader(stream, path, instance).run();
  } catch (...) {
    close();
    throw;
  }
  close();
  instance.calcWeightGrain();
}

STPInstance STPLoader::readFile(std::istream& stream, const std::string& path) {
  return STPInstance([&](STPInstance& instance) { read(stream, path, instance); });
}
