// bench_scale: the program's phases on large generated instances against this machine's floor.
//
//   bench_scale [--sizes 160000,640000,2500000] [--families random,grid]
//               [--terminals 50,n100,n10] [--tree] [--reduce] [--no-pace] [--folder DIR]
//
// Per instance (generated once into the folder by Generator.h; the PACE 2018 Track 3 files of
// the public set are unpacked there too):
//   - "floor": measured in this process, now: read the file, parse the E lines, build a CSR of
//     both directions, one Voronoi pass from the terminals (binary heap). CPU seconds, best of
//     two.
//   - "run": the program with `-t 0` (read, check, measure, working graph) in a child; CPU
//     seconds (user + system), ratio to the floor, peak bytes per edge. Targets at 2.5M edges:
//     ratio <= 2.5, <= 150 bytes per edge.
//   - the phases in a child process (this program again, `--phases FILE`): read, valid,
//     analyses (Voronoi, components, real terminals, metrics), with --reduce the special-
//     distance and terminal-distance tests (as the driver runs them), workinggraph, with --tree
//     the quick tree (shortest-path heuristic and local search); CPU seconds, ratio, the peak
//     bytes per edge so far.
// Then, per family, terminal rule and phase, the growth exponent over the sizes (least-squares
// slope of log CPU seconds against log edges); the quick tree's rows with 50 and n/100
// terminals carry its target (at most m^1.15).
// Columns: instance,nodes,edges,terminals,phase,cpu_seconds,ratio_to_floor,peak_bytes_per_edge,
// growth_exponent,target,met
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/PreparedInstance.h"
#include "bench/scale/Generator.h"
#include "heuristics/STPHeuristics.h"
#include "io/FileLoader.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "reductions/STPPreprocessing.h"
#include "tests/support/StpFile.h"
#include "utility/ProgramOptions.h"

namespace fs = std::filesystem;

namespace {

double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Peak resident bytes of this process so far (VmHWM).
double peakBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return 1024.0 * std::atof(line.c_str() + 6);
  }
  return 0.0;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// ---- the floor ----

struct FloorGraph {
  std::vector<std::uint32_t> first;  // CSR offsets, n + 2
  std::vector<std::uint32_t> head;
  std::vector<std::uint32_t> weight;
};

// Read + parse + CSR + one Voronoi pass; returns a checksum so nothing is optimised away.
double floorPass(const std::string& path) {
  std::vector<char> text;
  {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot read " + path);
    text.resize(static_cast<std::size_t>(fs::file_size(path)) + 1);
    std::size_t got = 0;
    while (got + 1 < text.size()) {
      const ssize_t k = ::read(fd, text.data() + got, text.size() - 1 - got);
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
    ::close(fd);
    text.resize(got + 1);
    text[got] = '\n';
  }
  std::vector<std::uint32_t> ea, eb, ew, terms;
  long n = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto num = [&](long& v) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    auto r = std::from_chars(p, end, v);
    p = r.ptr;
  };
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (p[0] == 'E' && p[1] == ' ') {
      p += 1;
      long a = 0, b = 0, w = 0;
      num(a);
      num(b);
      num(w);
      ea.push_back(static_cast<std::uint32_t>(a));
      eb.push_back(static_cast<std::uint32_t>(b));
      ew.push_back(static_cast<std::uint32_t>(w));
    } else if (p[0] == 'T' && p[1] == ' ') {
      p += 1;
      long t = 0;
      num(t);
      terms.push_back(static_cast<std::uint32_t>(t));
    } else if (std::strncmp(p, "Nodes ", 6) == 0) {
      p += 5;
      num(n);
    }
    p = eol + 1;
  }
  text = {};
  FloorGraph g;
  g.first.assign(static_cast<std::size_t>(n) + 2, 0);
  for (std::size_t k = 0; k < ea.size(); ++k) {
    ++g.first[ea[k] + 1];
    ++g.first[eb[k] + 1];
  }
  for (std::size_t v = 1; v < g.first.size(); ++v) g.first[v] += g.first[v - 1];
  g.head.resize(2 * ea.size());
  g.weight.resize(2 * ea.size());
  std::vector<std::uint32_t> fill(g.first.begin(), g.first.end() - 1);
  for (std::size_t k = 0; k < ea.size(); ++k) {
    g.head[fill[ea[k]]] = eb[k];
    g.weight[fill[ea[k]]++] = ew[k];
    g.head[fill[eb[k]]] = ea[k];
    g.weight[fill[eb[k]]++] = ew[k];
  }
  std::vector<double> dist(static_cast<std::size_t>(n) + 1, std::numeric_limits<double>::infinity());
  std::vector<std::uint32_t> base(static_cast<std::size_t>(n) + 1, 0);
  using Item = std::pair<double, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> heap;
  for (std::uint32_t t : terms) {
    dist[t] = 0.0;
    base[t] = t;
    heap.emplace(0.0, t);
  }
  while (!heap.empty()) {
    const auto [d, v] = heap.top();
    heap.pop();
    if (d > dist[v]) continue;
    for (std::uint32_t k = g.first[v]; k < g.first[v + 1]; ++k) {
      const double nd = d + g.weight[k];
      if (nd < dist[g.head[k]]) {
        dist[g.head[k]] = nd;
        base[g.head[k]] = base[v];
        heap.emplace(nd, g.head[k]);
      }
    }
  }
  double sum = 0.0;
  for (std::size_t v = 1; v < dist.size(); ++v) {
    if (std::isfinite(dist[v])) sum += dist[v] + base[v];
  }
  return sum;
}

double floorSeconds(const std::string& path) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < 2; ++i) {
    const double start = cpuNow();
    volatile double sink = floorPass(path);
    (void)sink;
    best = std::min(best, cpuNow() - start);
  }
  return best;
}

// ---- the phases (child mode) ----

void phaseRow(const char* phase, double seconds, long edges) {
  std::printf("%s %.4f %.1f\n", phase, seconds, peakBytes() / static_cast<double>(std::max(1L, edges)));
  std::fflush(stdout);
}

int phases(const std::string& path, bool tree, bool reduce) {
  double start = cpuNow();
  STPInstance inst = FileLoader::readFile(path);
  const long edges = inst.graph.numberOfEdges();
  phaseRow("read", cpuNow() - start, edges);
  start = cpuNow();
  inst.valid();
  phaseRow("valid", cpuNow() - start, edges);
  start = cpuNow();
  vbench::analyse(inst);
  phaseRow("analyses", cpuNow() - start, edges);
  if (reduce) {
    start = cpuNow();
    {
      STPPreprocessing pass(&inst);
      pass.preprocessSD();
    }
    phaseRow("sd", cpuNow() - start, edges);
    start = cpuNow();
    {
      STPPreprocessing pass(&inst);
      pass.preprocessTDIST();
    }
    inst.calcRealTerminals();
    phaseRow("tdist", cpuNow() - start, edges);
  }
  start = cpuNow();
  inst.createDiGraphs(nullptr);
  inst.digraph.buildCompactVariableIndex();
  phaseRow("workinggraph", cpuNow() - start, edges);
  if (tree) {
    start = cpuNow();
    DiGraph& g = inst.digraph;
    STPHeuristics heuristics(&g);
    std::vector<double> nodeValues(g.nodes.size(), 1.0);
    Solution quick(&g);
    heuristics.PrimIrestricted(nodeValues, nullptr, &quick, 0.5, g.arcWeight, g.nodePrize,
                               g.isTerminal);
    heuristics.localImprovementU(quick);
    phaseRow(quick.valid ? "tree" : "tree(invalid)", cpuNow() - start, edges);
  }
  return 0;
}

// ---- the parent ----

struct Child {
  bool ok = false;
  double cpu = 0.0;
  double peak = 0.0;  // bytes
  std::string output;
};

Child runChild(const std::vector<std::string>& args) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    const int devnull = ::open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(pipeFd[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(pipeFd[1]);
  Child c;
  char buf[4096];
  ssize_t k;
  while ((k = read(pipeFd[0], buf, sizeof buf)) > 0) c.output.append(buf, static_cast<std::size_t>(k));
  close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  c.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  c.peak = 1024.0 * static_cast<double>(usage.ru_maxrss);
  return c;
}

struct Case {
  std::string name;
  std::string path;
  std::string family;  // empty for files that are not generated
  std::string terminals;
  scale::Shape shape;
};

// CPU seconds by (family-terminals, phase) and size, for the growth exponents.
std::map<std::pair<std::string, std::string>, std::vector<std::pair<double, double>>> growth;

void row(const Case& c, const std::string& phase, double seconds, double ratio, double bytesPerEdge,
         const std::string& target, const std::string& met) {
  std::printf("%s,%ld,%ld,%ld,%s,%.3f,%.2f,%s,,%s,%s\n", c.name.c_str(), c.shape.nodes,
              c.shape.edges, c.shape.terminals, phase.c_str(), seconds, ratio,
              bytesPerEdge > 0 ? std::to_string(std::lround(bytesPerEdge)).c_str() : "",
              target.c_str(), met.c_str());
  std::fflush(stdout);
  if (!c.family.empty() && seconds > 0) {
    growth[{c.family + "-" + c.terminals, phase}].emplace_back(static_cast<double>(c.shape.edges),
                                                               seconds);
  }
}

void measure(const Case& c, const std::string& self, bool tree, bool reduce) {
  const double floor = floorSeconds(c.path);
  row(c, "floor", floor, 1.0, 0.0, "", "");
  const bool large = c.shape.edges >= 2000000;
  const Child run = runChild({VORNHALT_PROGRAM, c.path, "-t", "0"});
  const double ratio = run.cpu / floor;
  const double perEdge = run.peak / static_cast<double>(std::max(1L, c.shape.edges));
  std::string met = !run.ok ? "failed" : "";
  if (run.ok && large) met = ratio <= 2.5 && perEdge <= 150.0 ? "yes" : "no";
  row(c, "run", run.cpu, ratio, perEdge, large ? "ratio<=2.5;bytes<=150" : "", met);
  std::vector<std::string> args = {self, "--phases", c.path};
  if (tree) args.push_back("--tree");
  if (reduce) args.push_back("--reduce");
  const Child ph = runChild(args);
  // Rows "phase seconds bytes-per-edge"; the passes' console frames between them are skipped.
  std::istringstream lines(ph.output);
  std::string line;
  while (std::getline(lines, line)) {
    char phase[64];
    double seconds = 0.0;
    double bytes = 0.0;
    if (std::sscanf(line.c_str(), "%63s %lf %lf", phase, &seconds, &bytes) == 3) {
      row(c, phase, seconds, seconds / floor, bytes, "", "");
    }
  }
  if (!ph.ok) row(c, "phases", 0.0, 0.0, 0.0, "", "failed");
}

// Unpacks a .gz file into the folder (once); plain files are used where they are.
std::string unpacked(const fs::path& file, const fs::path& folder) {
  if (file.extension() != ".gz") return file.string();
  const fs::path out = folder / file.stem();
  if (fs::exists(out)) return out.string();
  const std::string text = vtest::readWholeFile(file.string());
  std::ofstream(out, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return out.string();
}

scale::Shape shapeOfFile(const std::string& path) {
  scale::Shape s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Nodes ", 0) == 0) s.nodes = std::atol(line.c_str() + 6);
    if (line.rfind("Edges ", 0) == 0) s.edges = std::atol(line.c_str() + 6);
    if (line.rfind("Terminals ", 0) == 0) {
      s.terminals = std::atol(line.c_str() + 10);
      break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes = {"160000", "640000", "2500000"};
  std::vector<std::string> families = {"random", "grid"};
  std::vector<std::string> terminalRules = {"50", "n100", "n10"};
  bool tree = false;
  bool reduce = false;
  bool pace = true;
  std::string folder = "/tmp/vornhalt-bench-scale";
  std::string phasesOf;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bench_scale: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--sizes") sizes = split(value());
    else if (a == "--families") families = split(value());
    else if (a == "--terminals") terminalRules = split(value());
    else if (a == "--tree") tree = true;
    else if (a == "--reduce") reduce = true;
    else if (a == "--no-pace") pace = false;
    else if (a == "--folder") folder = value();
    else if (a == "--phases") phasesOf = value();
    else {
      std::fprintf(stderr, "bench_scale: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  params.timelimit = 86400;
  if (!phasesOf.empty()) return phases(phasesOf, tree, reduce);

  fs::create_directories(folder);
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("instance,nodes,edges,terminals,phase,cpu_seconds,ratio_to_floor,peak_bytes_per_edge,"
              "growth_exponent,target,met\n");
  std::fflush(stdout);
  for (const std::string& family : families) {
    for (const std::string& rule : terminalRules) {
      for (const std::string& size : sizes) {
        scale::Spec spec;
        spec.family = family;
        spec.edges = std::stol(size);
        spec.terminals = rule;
        Case c;
        c.name = scale::fileName(spec);
        c.path = (fs::path(folder) / c.name).string();
        c.family = family;
        c.terminals = rule;
        c.shape = fs::exists(c.path) ? scale::shapeOf(spec) : scale::write(spec, c.path);
        measure(c, self, tree, reduce);
      }
    }
  }
  if (pace) {
    const fs::path dir = fs::path(VORNHALT_INSTANCE_DIR) / "STP" / "PACE2018-T3";
    std::vector<fs::path> files;
    if (fs::is_directory(dir)) {
      for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      Case c;
      c.path = unpacked(file, folder);
      c.name = "PACE2018-T3/" + fs::path(c.path).filename().string();
      c.shape = shapeOfFile(c.path);
      measure(c, self, tree, reduce);
    }
  }
  for (const auto& [key, points] : growth) {
    if (points.size() < 2) continue;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [m, t] : points) {
      const double x = std::log(m), y = std::log(t);
      sx += x;
      sy += y;
      sxx += x * x;
      sxy += x * y;
    }
    const double k = static_cast<double>(points.size());
    const double slope = (k * sxy - sx * sy) / (k * sxx - sx * sx);
    std::string target, met;
    // The growth target belongs to the quick tree, with 50 and with n/100 terminals.
    auto endsWith = [](const std::string& text, const std::string& tail) {
      return text.size() >= tail.size() &&
             text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (key.second == "tree" && (endsWith(key.first, "-50") || endsWith(key.first, "-n100"))) {
      target = "<=1.15";
      met = slope <= 1.15 ? "yes" : "no";
    }
    std::printf("%s,,,,%s,,,,%.2f,%s,%s\n", key.first.c_str(), key.second.c_str(), slope,
                target.c_str(), met.c_str());
  }
  return 0;
}
