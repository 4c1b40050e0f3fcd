// The companion bridge (see SteinDriver.h).
#include "companion/SteinDriver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>

#include "companion/HostCallback.h"
#include "heuristics/STPHeuristics.h"
#include "io/SteinLibWriter.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Deadline.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/TempFiles.h"
#include "utility/Timer.h"

namespace {

double runClock() { return Timer::total.elapsed().getSeconds(); }

bool finiteEntry(double time, double value) {
  return std::isfinite(time) && std::isfinite(value) && std::fabs(time) < 1e19 &&
         std::fabs(value) < 1e19;
}

// Edge weights equal within the reader's tolerance (the companion's model is then exact).
bool uniformEdges(const STPInstance& inst) {
  double lo = 1e300;
  double hi = -1e300;
  for (vgraph::edge e : inst.graph.edges) {
    lo = std::min(lo, inst.edgeWeight[e]);
    hi = std::max(hi, inst.edgeWeight[e]);
  }
  return !(hi > lo + 1e-4);
}

// The instance is still exactly its file: same nodes, numbered file id - 1 in list order, same
// edges, nothing fixed or transformed. Only then may the solver read the input file itself.
bool matchesInputFile(const STPInstance& inst) {
  if (inst.transformedFromMWCS || inst.directed || inst.fixedCost != 0.0) return false;
  if (!inst.fixedEdges.empty() || !inst.fixedTerminals.empty()) return false;
  if (static_cast<std::uint64_t>(inst.graph.numberOfNodes()) != inst.orgNodes ||
      static_cast<std::uint64_t>(inst.graph.numberOfEdges()) != inst.orgEdges) {
    return false;
  }
  std::uint64_t expected = 1;
  for (vgraph::node v : inst.graph.nodes) {
    if (inst.origNodeId[v] != expected++) return false;
  }
  return true;
}

// Joins every started worker, also when starting a later one failed.
struct Joiner {
  std::vector<std::thread> threads;
  ~Joiner() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

int seedArgument(unsigned seed) { return static_cast<int>(seed & 0x7fffffffu); }

// One line on standard output in one write (fwrite holds the stream's lock for the whole call,
// and std::cout writes through the same stream): the lines of the workers never mix.
void printLine(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

template <class... Parts>
std::string joined(const Parts&... parts) {
  std::ostringstream text;
  (text << ... << parts);
  return text.str();
}

}  // namespace

// ---- temporary files ----

TemporaryFile::TemporaryFile() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  thread_local std::mt19937_64 rng(std::random_device{}() ^
                                   std::hash<std::thread::id>{}(std::this_thread::get_id()));
  int lastError = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    const std::uint64_t r = rng();
    std::snprintf(name, sizeof name, "stp-%04x-%04x-%04x", static_cast<unsigned>(r & 0xffff),
                  static_cast<unsigned>((r >> 16) & 0xffff), static_cast<unsigned>((r >> 32) & 0xffff));
    const std::string candidate = (folder / name).string();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      path_ = candidate;
      // Removed also when the process ends by a second interrupt or a crash.
      slot_ = TempFiles::add(path_);
      return;
    }
    lastError = errno;
    if (lastError != EEXIST) break;
  }
  throw std::runtime_error("cannot create a temporary file in " + folder.string() + ": " +
                           std::strerror(lastError));
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
  TempFiles::forget(slot_);
}

// ---- one iteration's state ----

struct SteinDriver::Iteration {
  int N = 1;
  std::vector<std::unique_ptr<STPHeuristics>> heuristics;
  std::vector<std::unique_ptr<Solution>> bestTrees;  // one per worker (cbData::best)
  std::vector<cbData> data;
  std::vector<stein_results> results;
  std::unique_ptr<Solution> best;                    // the iteration's best tree
};

bool sol_sort(const Solution* a, const Solution* b) { return a->objective < b->objective; }

SteinDriver::SteinDriver() : generator(static_cast<unsigned>(params.seed)) {}

SteinDriver::~SteinDriver() = default;

std::vector<Solution*> SteinDriver::releaseSolutions() {
  std::vector<Solution*> out;
  for (auto& s : solutions) out.push_back(s.release());
  solutions.clear();
  return out;
}

void SteinDriver::run(const std::string& file, cbData* data, double elapsed, double timeLimit,
                      int threads, int seed, int hlev, stein_results& out) {
  try {
    stein::steiner_driver(file.c_str(), data, elapsed, timeLimit, threads, seed, hlev,
                          &out.best_value, out.nodes, out.log, &out.bound, &out.time_to_opt);
  } catch (const std::bad_alloc&) {
    // Reported by the caller's thread after every worker is joined (see solve).
    out = stein_results{};
    out.failed = true;
    outOfMemory_ = true;
  } catch (const stein::CompanionError&) {
    // print_error has reported it.
    out = stein_results{};
    out.failed = true;
    failed_ = true;
  } catch (const std::exception& e) {
    printLine(joined("Ex: ", e.what()));
    out = stein_results{};
    out.failed = true;
    failed_ = true;
  }
}

// The budget `st.time` is a deadline on the run's clock for every run of modes 0 to 5, and is
// shared by the iterations of mode 6. Without one (st.time negative, e.g. `st.mode = 6` alone)
// the companion gets its share of what is left of the run's time limit: half of it when the
// exact solver follows (it then still has time to bound the companion's trees), all of it with
// `mip.skip`; in mode 6 that share is split among the iterations still to come.
double SteinDriver::companionShare() const {
  const double left = std::max(0.0, static_cast<double>(params.timelimit) - runClock());
  return params.mipSkip ? left : left / 2.0;
}

double SteinDriver::singleRunDeadline() const {
  return params.stTime >= 0 ? static_cast<double>(params.stTime) : runClock() + companionShare();
}

double SteinDriver::timePerIteration(int i) const {
  if (params.stTime >= 0) return static_cast<double>(params.stTime) / params.stIterations;
  // A worker runs timePerIteration - 2 startTime from its start (st_worker).
  return companionShare() / (params.stIterations - i) + 2.0 * startTime;
}

Solution* SteinDriver::solve(STPInstance* inst, DiGraph* dg, ImprovementHistory* history,
                             double* timeToOpt) {
  inst_ = inst;
  best = std::make_unique<Solution>(dg);
  startTime = runClock();
  iteration = 0;
  unsigned s = static_cast<unsigned>(params.seed);
  *timeToOpt = -1;
  const int mode = params.stMode;
  const bool uniform = uniformEdges(*inst);
  // The file of the instance itself, for every mode but the re-weighted copies of mode 6.
  std::unique_ptr<TemporaryFile> written;
  std::string file = params.file;
  if ((mode != 6 || uniform) && !matchesInputFile(*inst)) {
    try {
      written = std::make_unique<TemporaryFile>();
      SteinLibWriter::write(written->path(), *inst);
      file = written->path();
    } catch (const std::exception& e) {
      printLine(joined("Ex: ", e.what()));
      failed_ = true;
      return best.get();
    }
  }
  exactModel_ = uniform && !inst->rooted && inst->problemType != 4;

  for (int i = 0; i < params.stIterations; ++i) {
    Iteration it;
    if (mode == 6) {
      const int hw = static_cast<int>(std::thread::hardware_concurrency());
      it.N = params.threads == 0 ? std::max(1, hw) : std::max(1, params.threads);
    }
    for (int k = 0; k < it.N; ++k) {
      it.heuristics.push_back(std::make_unique<STPHeuristics>(dg));
      // The local search of the host callback stops at the run's time limit.
      it.heuristics.back()->deadline = Deadline::atRunSecond(static_cast<double>(params.timelimit));
      it.bestTrees.push_back(std::make_unique<Solution>(dg));
    }
    it.data.resize(it.N);
    it.results.resize(it.N);
    for (int k = 0; k < it.N; ++k) {
      for (auto& h : it.heuristics) it.data[k].heuristics.push_back(h.get());
      it.data[k].best = it.bestTrees[k].get();
      it.data[k].instance = inst;
      it.data[k].workerIndex = k;
    }
    st_fork(file, mode, it, timePerIteration(i), s);
    if (outOfMemory_) throw std::bad_alloc();
    st_extract_data(it, dg, history, timeToOpt);
    if (it.best && it.best->valid && (!best->valid || best->objective > it.best->objective)) {
      *best = *it.best;
    }
    if (params.showProgress) {
      std::cout << "ITERATION " << i << ": " << (it.best ? it.best->getObjective() : NAN)
                << " (BEST: " << best->getObjective() << ")" << std::endl;
    }
    s += 10;
    ++iteration;
  }
  return best.get();
}

void SteinDriver::st_fork(const std::string& file, int mode, Iteration& it, double timePerIteration,
                          unsigned seed) {
  if (mode != 6) {
    multiRun = false;
    run(file, &it.data[0], runClock(), singleRunDeadline(), 1, params.seed, mode, it.results[0]);
    return;
  }
  multiRun = true;
  if (!uniformEdges(*inst_) && params.showProgress) std::cout << ">>> blurring activated" << std::endl;
  if (params.showProgress) {
    // The workers start now and run timePerIteration - 2 startTime (see st_worker).
    std::cout << "companion deadline " << runClock() + timePerIteration - 2.0 * startTime
              << " s on the run's clock, " << it.N << " workers" << std::endl;
  }
  {
    Joiner joiner;
    for (int k = 0; k < it.N; ++k) {
      try {
        joiner.threads.emplace_back([&, k] {
          try {
            st_worker(it, k, it.N, file, timePerIteration, seed);
          } catch (const std::bad_alloc&) {
            it.results[k] = stein_results{};
            it.results[k].failed = true;
            outOfMemory_ = true;
          } catch (const std::exception& e) {
            printLine(joined("Ex: ", e.what()));
            it.results[k] = stein_results{};
            it.results[k].failed = true;
            failed_ = true;
          } catch (...) {
            printLine(joined("Ex: unknown error in companion worker ", k));
            it.results[k] = stein_results{};
            it.results[k].failed = true;
            failed_ = true;
          }
        });
      } catch (const std::exception& e) {
        printLine(joined("Ex: ", e.what()));
        failed_ = true;
        break;
      }
    }
  }
  LOG(Debug) << "returned from ST at " << runClock() << std::endl;
}

void SteinDriver::st_worker(Iteration& it, int k, int N, const std::string& file,
                            double timePerIteration, unsigned seed) {
  cbData& data = it.data[k];
  data.workerIndex = k;
  const unsigned workerSeed = seed + static_cast<unsigned>(k);
  if (uniformEdges(*inst_)) {
    run(file, &data, startTime, timePerIteration - startTime, N, seedArgument(workerSeed), 6,
        it.results[k]);
  } else {
    srand(workerSeed);
    std::mt19937 rng(workerSeed);
    STPInstance copy = inst_->problemType == 1 ? constructInstancePCSTP(inst_, k, rng)
                                               : constructInstance(inst_, k, rng);
    TemporaryFile tmp;
    SteinLibWriter::writeCFT(tmp.path(), copy);
    run(tmp.path(), &data, startTime, timePerIteration - startTime, N, seedArgument(workerSeed), 6,
        it.results[k]);
  }
  if (params.showProgress) printLine(joined("TERMINATED ", k, " after ", runClock()));
}

void SteinDriver::st_extract_data(Iteration& it, DiGraph* dg, ImprovementHistory* history,
                                  double* timeToOpt) {
  STPHeuristics* h = it.heuristics[0].get();
  h->checkDuplicateSets = false;
  const int n = static_cast<int>(dg->get_number_of_nodes());
  Solution* iterationBest = nullptr;
  auto offer = [&](std::unique_ptr<Solution> tree) {
    if (!tree->valid || !std::isfinite(tree->objective)) return;
    Solution* raw = tree.get();
    solutions.push_back(std::move(tree));
    if (!iterationBest || raw->objective < iterationBest->objective) iterationBest = raw;
  };
  // The run whose model value is best gives the bound and the proof (all runs of one iteration
  // solve the same model when it is exact).
  const stein_results* bestRecord = nullptr;
  double bound = -1e38;
  for (const stein_results& r : it.results) {
    if (r.failed) continue;
    std::vector<double> lp(dg->nodes.size(), 0.0);
    bool any = false;
    for (int id : r.nodes) {
      if (id < 1 || id > n) continue;  // never past the working graph
      lp[id - 1] = 1.0;
      any = true;
    }
    if (any) {
      auto tree = std::make_unique<Solution>(dg);
      h->MSTrestricted(lp, tree.get(), 0.5, dg->arcWeight, dg->nodePrize, dg->isTerminal);
      offer(std::move(tree));
    }
    if (r.best_value < 1e19 && (!bestRecord || r.best_value < bestRecord->best_value)) bestRecord = &r;
    if (r.bound > -1e19 && std::isfinite(r.bound)) bound = std::max(bound, r.bound);
  }
  h->checkDuplicateSets = true;
  // On prize-collecting graphs the node model has no one-node solutions: the best single node
  // is offered as well, so the tree handed on is never worse than it.
  if (dg->prizeCollecting && !dg->rooted) {
    vgraph::node top = nullptr;
    for (vgraph::node v : dg->graph.nodes) {
      if (v == dg->root && dg->artRoot) continue;
      if (dg->nodePrize[v] > 0.0 && (!top || dg->nodePrize[v] > dg->nodePrize[top])) top = v;
    }
    if (top) {
      auto single = std::make_unique<Solution>(dg);
      h->buildSingleNodeSolution(top, single.get());
      offer(std::move(single));
    }
  }
  // The trees the host recorded (true objectives of the working graph).
  for (auto& t : it.bestTrees) {
    if (t->valid) offer(std::make_unique<Solution>(*t));
  }

  // Logs: the host's logs hold run-clock times and true objectives in every mode.
  std::vector<stein::slog_pair> log;
  for (const cbData& d : it.data) {
    for (const stein::slog_pair& p : d.log) {
      if (finiteEntry(p.time, p.value)) log.push_back(p);
    }
  }
  stein::slog_cleanup(log);
  for (const stein::slog_pair& p : log) {
    if (history->empty() || p.value < std::get<1>(history->back())) history->emplace_back(p.time, p.value);
  }
  if (iterationBest && (history->empty() || iterationBest->objective < std::get<1>(history->back()))) {
    history->emplace_back(runClock(), iterationBest->objective);
  }
  if (iterationBest) {
    it.best = std::make_unique<Solution>(*iterationBest);
    Solution& tree = *it.best;
    tree.noBound = true;
    *timeToOpt = -1;
    if (exactModel_ && bestRecord && bound > -1e37) {
      double b = bound + inst_->fixedCost;
      if (inst_->integerWeights) b = std::ceil(b - 0.001);
      // The node model has no one-node solutions: its optimum can exceed the truth when the
      // best tree is a single node.
      double limit = tree.objective;
      if (dg->prizeCollecting) {
        double prizeSum = 0.0;
        double maxPrize = 0.0;
        for (vgraph::node v : inst_->graph.nodes) {
          prizeSum += inst_->nodePrize[v];
          maxPrize = std::max(maxPrize, inst_->nodePrize[v]);
        }
        limit = std::min(limit, prizeSum - maxPrize + inst_->fixedCost);
      } else if (inst_->terminals.size() < 2) {
        limit = std::min(limit, inst_->fixedCost);
      }
      const bool clamped = b > limit + 1e-9;
      tree.bound = std::min(b, limit);
      tree.noBound = false;
      // The proof is the tree's only where the solver's best value is the tree's, up to a
      // rounding (1e-4 on whole weights; 1e-9 of the value on others, whose trees can differ by
      // less than 1e-4).
      const double rounding = inst_->integerWeights ? 1e-4 : 1e-9 * std::max(1.0, std::fabs(tree.objective));
      if (!clamped && bestRecord->time_to_opt >= 0 &&
          std::fabs(bestRecord->best_value + inst_->fixedCost - tree.objective) <= rounding) {
        *timeToOpt = bestRecord->time_to_opt;
      }
    }
    if (!history->empty() && std::isfinite(std::get<0>(history->back()))) {
      tree.time = CPUTime(std::get<0>(history->back()));
    }
  }
  std::sort(solutions.begin(), solutions.end(),
            [](const std::unique_ptr<Solution>& a, const std::unique_ptr<Solution>& b) {
              return sol_sort(a.get(), b.get());
            });
}

// ---- re-weighted copies ----

namespace {

// Scheme k mod 4: the prize -S(v) / divisor of a non-terminal v.
void priceNodes(STPInstance& copy, int k) {
  for (vgraph::node v : copy.graph.nodes) {
    if (copy.terminals.isMember(v)) {
      copy.nodePrize[v] = 0.0;
      continue;
    }
    double all = 0.0, toTerminals = 0.0;
    int deg = 0, t = 0;
    for (vgraph::adjEntry adj : v->adjEntries) {
      const vgraph::edge e = adj->theEdge();
      const double w = copy.edgeWeight[e];
      all += w;
      ++deg;
      if (copy.terminals.isMember(e->opposite(v))) {
        toTerminals += w;
        ++t;
      }
    }
    double sum = 0.0, divisor = 1.0;
    switch (k % 4) {
      case 0: sum = all; divisor = deg; break;
      case 1: sum = toTerminals; divisor = t; break;
      case 2: sum = all; divisor = deg - 1; break;
      default: sum = toTerminals; divisor = t - 1; break;
    }
    if (divisor < 1) divisor = 1;
    const double prize = -sum / divisor;
    copy.nodePrize[v] = prize == 0.0 ? 0.0 : prize;
  }
}

void zeroEdges(STPInstance& copy) {
  for (vgraph::edge e : copy.graph.edges) copy.edgeWeight[e] = 0.0;
  copy.minEdgeWeight = copy.maxEdgeWeight = 0.0;
}

}  // namespace

STPInstance SteinDriver::constructInstance(STPInstance* inst, int k, std::mt19937& rng) {
  STPInstance copy(*inst);
  priceNodes(copy, k);
  if (params.stPerturb) adjustWeights(copy, rng);
  zeroEdges(copy);
  return copy;
}

STPInstance SteinDriver::constructInstancePCSTP(STPInstance* inst, int k, std::mt19937& rng) {
  STPInstance copy(*inst);
  copy.calcRealTerminals();
  copy.terminals.clear();
  for (vgraph::node v : copy.graph.nodes) {
    if (copy.realTerminal[v]) copy.terminals.insert(v);
  }
  priceNodes(copy, k);
  if (params.stPerturb) adjustWeights(copy, rng);
  zeroEdges(copy);
  return copy;
}

void SteinDriver::getNsolNodes(STPInstance& copy, int n, std::vector<vgraph::node>& list,
                               bool descending) {
  const DiGraph* dg = best->graph;
  std::vector<std::pair<int, vgraph::node>> used;
  std::vector<int> edgePos(copy.graph.maxEdgeIndex() + 1, -1);
  int pos = 0;
  for (vgraph::edge e : copy.graph.edges) edgePos[e->index()] = pos++;
  int p = 0;
  for (vgraph::node v : copy.graph.nodes) {
    const vgraph::node w = dg->nodes[p++];
    if (copy.terminals.isMember(v) || !(best->y[w] > 0.5)) continue;
    int count = 0;
    for (vgraph::adjEntry adj : v->adjEntries) {
      const int k = edgePos[adj->theEdge()->index()];
      const vgraph::edge a = dg->arcs[2 * k];
      const vgraph::edge b = dg->arcs[2 * k + 1];
      if (best->x[a] > 0.5 || best->x[b] > 0.5) ++count;
    }
    used.emplace_back(count, v);
  }
  std::stable_sort(used.begin(), used.end(), [descending](const auto& a, const auto& b) {
    return descending ? a.first > b.first : a.first < b.first;
  });
  for (const auto& [count, v] : used) {
    if (static_cast<int>(list.size()) >= n) break;
    list.push_back(v);
  }
}

void SteinDriver::getNAdjacentNodes(STPInstance& copy, int n, std::vector<vgraph::node>& list) {
  const DiGraph* dg = best->graph;
  std::vector<int> nodePos(copy.graph.maxNodeIndex() + 1, -1);
  int pos = 0;
  for (vgraph::node v : copy.graph.nodes) nodePos[v->index()] = pos++;
  for (vgraph::node v : copy.graph.nodes) {
    if (!(best->y[dg->nodes[nodePos[v->index()]]] >= 0.5)) continue;
    for (vgraph::adjEntry adj : v->adjEntries) {
      const vgraph::node w = adj->twinNode();
      if (copy.terminals.isMember(w) || best->y[dg->nodes[nodePos[w->index()]]] >= 0.5) continue;
      if (static_cast<int>(list.size()) >= n) return;
      list.push_back(w);
    }
  }
}

void SteinDriver::adjustWeights(STPInstance& copy, std::mt19937& rng) {
  if (!best || !best->valid) return;
  const DiGraph* dg = best->graph;
  int a = static_cast<int>(copy.terminals.size());
  int p = 0;
  for (vgraph::node v : copy.graph.nodes) {
    const vgraph::node w = dg->nodes[p++];
    if (!copy.terminals.isMember(v) && best->y[w] > 0.5) ++a;
  }
  const unsigned b = static_cast<unsigned>(rand());
  const unsigned c = static_cast<unsigned>(rand());
  std::vector<vgraph::node> list;
  const bool exclude = iteration % 2 == 1;
  std::size_t d = 0;
  // Built whole, then written in one piece: the workers perturb their copies at the same time.
  std::ostringstream line;
  if (exclude) {
    getNsolNodes(copy, a, list, false);
    line << "excluding nodes: ";
    d = static_cast<std::size_t>((b % 11 + 10) * (a * 0.01));
  } else {
    getNsolNodes(copy, copy.graph.numberOfNodes(), list, true);
    line << "fixing nodes into solution: ";
    d = c % 10 + 1;
  }
  std::shuffle(list.begin(), list.end(), rng);
  int index = 0;
  std::vector<int> nodePos(copy.graph.maxNodeIndex() + 1, -1);
  for (vgraph::node v : copy.graph.nodes) nodePos[v->index()] = index++;
  for (std::size_t i = 0; i < std::min(d, list.size()); ++i) {
    copy.nodePrize[list[i]] = exclude ? -999999.0 : 0.0;
    line << nodePos[list[i]->index()] << " ";
  }
  printLine(line.str());
}
