/*
 * Reads STP instance files, plain or gzip-compressed, through zlib, and the optima table kept
 * beside a set of instances. readStpFile walks the file line by line, tracking the current
 * section. It reads GRAPH edges and TERMINALS lines as 0-based nodes and grows the node count to
 * cover every id seen. At the end it pads prizes to the node count and sorts and deduplicates the
 * terminals. readWholeFile returns a whole file unpacked, and readOptima returns optima.csv rows,
 * filtered by file path.
 */
#include "tests/support/StpFile.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace vtest {
namespace {

// Reads lines through zlib, which passes uncompressed files through unchanged.
class LineSource {
 public:
  explicit LineSource(const std::string& path) : file_(gzopen(path.c_str(), "rb")) {
    if (!file_) throw std::runtime_error("cannot open " + path);
  }
  ~LineSource() { gzclose(file_); }
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // gzgets stops after 4095 bytes, so a longer line arrives in several pieces that are joined
  // until a newline. The newline stays in `line`. A last line without a newline is still returned;
  // false means nothing was read.
  bool next(std::string& line) {
    line.clear();
    char buf[4096];
    while (gzgets(file_, buf, sizeof buf)) {
      line += buf;
      if (!line.empty() && line.back() == '\n') return true;
    }
    return !line.empty();
  }

 private:
  gzFile file_;
};

}  // namespace

std::string readWholeFile(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  std::string text;
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  gzclose(f);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return text;
}

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// std::stoi must consume the whole token and the id must be at least 1, so "3x" and "0" both
// throw; the result is 0-based.
int node(const std::string& token, int line) {
  std::size_t used = 0;
  int id = std::stoi(token, &used);
  if (used != token.size() || id < 1) throw std::runtime_error("bad node id on line " + std::to_string(line));
  return id - 1;
}

}  // namespace

StpInstance readStpFile(const std::string& path) {
  LineSource in(path);
  StpInstance inst;
  std::string line, section;
  int lineNo = 0;
  std::vector<bool> isTerminal;
  // Grows numNodes so every id seen fits, even when the Nodes line is smaller or missing.
  auto ensure = [&](int v) {
    if (v >= inst.numNodes) inst.numNodes = v + 1;
  };
  while (in.next(line)) {
    ++lineNo;
    std::istringstream words(line);
    std::vector<std::string> tok;
    for (std::string w; words >> w;) tok.push_back(w);
    if (tok.empty()) continue;
    std::string key = lower(tok[0]);
    // Section names are matched case-insensitively.
    if (key == "section" && tok.size() > 1) {
      section = lower(tok[1]);
      continue;
    }
    // End and EOF close the section, so lines between End and the next Section are ignored.
    if (key == "end" || key == "eof") {
      section.clear();
      continue;
    }
    try {
      if (section == "graph") {
        if (key == "nodes" && tok.size() > 1) {
          // A Nodes line can raise the count but never lowers it below ids already read.
          inst.numNodes = std::max(inst.numNodes, std::stoi(tok[1]));
        } else if ((key == "e" || key == "a") && tok.size() >= 4) {
          int u = node(tok[1], lineNo), v = node(tok[2], lineNo);
          ensure(u);
          ensure(v);
          inst.edges.emplace_back(u, v, std::stod(tok[3]));
        }
      } else if (section == "terminals") {
        if (key == "t" && tok.size() >= 2) {
          int v = node(tok[1], lineNo);
          ensure(v);
          inst.terminals.push_back(v);
        } else if (key == "tp" && tok.size() >= 3) {
          int v = node(tok[1], lineNo);
          ensure(v);
          double p = std::stod(tok[2]);
          // Prizes grow on demand and are padded at the end. Only a positive prize makes the node
          // a terminal, so "TP 4 0" records a prize without adding a terminal.
          if (inst.prizes.size() <= std::size_t(v)) inst.prizes.resize(v + 1, 0.0);
          inst.prizes[v] = p;
          inst.hasPrizes = true;
          if (p > 0) inst.terminals.push_back(v);
        } else if ((key == "rootp" || key == "root") && tok.size() >= 2) {
          inst.root = node(tok[1], lineNo);
          ensure(inst.root);
        }
      }
    } catch (const std::invalid_argument&) {
      throw std::runtime_error(path + ": malformed line " + std::to_string(lineNo));
    } catch (const std::out_of_range&) {
      throw std::runtime_error(path + ": number out of range on line " + std::to_string(lineNo));
    }
  }
  // Padding to numNodes gives every node a prize entry, 0 where no TP line named it.
  inst.prizes.resize(inst.numNodes, 0.0);
  // A root given as a plain terminal keeps the terminal list free of repeats.
  std::sort(inst.terminals.begin(), inst.terminals.end());
  inst.terminals.erase(std::unique(inst.terminals.begin(), inst.terminals.end()), inst.terminals.end());
  return inst;
}

std::vector<KnownOptimum> readOptima(const std::string& dir, const std::string& filter) {
  std::vector<KnownOptimum> rows;
  std::ifstream in(dir + "/optima.csv");
  // A missing optima.csv yields an empty list rather than an error.
  if (!in) return rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    KnownOptimum row;
    std::string opt;
    // Rows need at least three comma-separated fields (file, problem, optimum); shorter rows are
    // skipped, and later fields are ignored.
    if (!std::getline(fields, row.file, ',') || !std::getline(fields, row.problem, ',') ||
        !std::getline(fields, opt, ','))
      continue;
    if (!filter.empty() && row.file.find(filter) == std::string::npos) continue;
    // std::stod throws when the optimum field is not a number.
    row.optimum = std::stod(opt);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace vtest
