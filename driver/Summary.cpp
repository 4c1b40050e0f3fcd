// Console reports, the "instance" statistics section and the closing block of a run.
#include "driver/Summary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "io/Drawing.h"
#include "io/SteinLibWriter.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Log.h"
#include "utility/ProgramOptions.h"
#include "utility/ResultFile.h"
#include "utility/StatisticsTool.h"
#include "utility/Timer.h"
#include "utility/TimerRegistry.h"

void printParameters(STPInstance* instance) {
  const std::string& stem = instance->stem;
  const int pad = stem.size() >= 10 ? static_cast<int>(stem.size()) - 9 : 0;
  auto line = [pad](const char* label, int value) {
    std::printf("%s%*s%9d\n", label, pad, "", value);
  };
  if (pad == 0) {
    std::printf("name    %9s\n", stem.c_str());
  } else {
    std::printf("name    %s\n", stem.c_str());
  }
  line("nodes   ", instance->graph.numberOfNodes());
  line("edges   ", instance->graph.numberOfEdges());
  line("term    ", instance->terminals.size());
  line("integer ", instance->integerWeights ? 1 : 0);
  line("uniform ", instance->uniformWeights ? 1 : 0);
  line("seed    ", params.seed);
  std::fflush(stdout);
}

void printDiGraphParameters(DiGraph* graph) {
  std::cout << "potential Terminals \t" << graph->get_number_of_terminals() << "\n\n";
}

boost::property_tree::ptree instanceSection(STPInstance const& instance) {
  boost::property_tree::ptree section;
  StatisticsTool::put(section, "name", instance.stem);
  StatisticsTool::put(section, "nodes", instance.graph.numberOfNodes());
  StatisticsTool::put(section, "edges", instance.graph.numberOfEdges());
  StatisticsTool::put(section, "terminals", instance.terminals.size());
  if (instance.presolved) {
    StatisticsTool::put(section, "orignodes", static_cast<unsigned long>(instance.orgNodes));
    StatisticsTool::put(section, "origedges", static_cast<unsigned long>(instance.orgEdges));
    StatisticsTool::put(section, "origterminals", static_cast<unsigned long>(instance.orgTerminals));
    StatisticsTool::put(section, "fixedcost", instance.fixedCost);
  }
  if (!params.comment.empty()) StatisticsTool::put(section, "comment", params.comment);
  return section;
}

namespace {

// The drawing's own time limit: what is left until one second past the run's time limit, less
// a quarter second for the exit, so that the run still ends within that second; at most 60 s,
// and at least 1 s, which a small drawing needs at the end of a run that used all its time on a
// busy machine (a large one is stopped, and the run reports the drawing as not written).
double drawingSeconds() {
  const double left = static_cast<double>(params.timelimit) + 1.0 - Timer::total.elapsed().getSeconds();
  return std::clamp(left - 0.25, 1.0, 60.0);
}

void printSummary(STPInstance const& instance, Solution& tree, ImprovementHistory const& history,
                  double totalSeconds, bool treeRejected) {
  const char* number = instance.integerWeights ? "%12.0lf\n" : "%12.6lf\n";
  std::printf("\n");
  bool feasible = tree.isFeasible();  // also refreshes `valid` for the UB rows
  if (treeRejected) feasible = tree.valid = false;
  std::printf("FEASIBLE     %12s\n", feasible ? "Yes" : " No");
  // The value of an instance read as MWCS is a weight to maximise: its tree's value bounds the
  // optimum from below, the solver's bound from above.
  const bool maximise = instance.transformedFromMWCS;
  auto row = [number](const char* label, bool known, double value) {
    std::printf("%s", label);
    if (known) {
      std::printf(number, value);
    } else {
      std::printf("%12s\n", "NaN");
    }
  };
  if (tree.noBound) {
    row("LB           ", false, 0.0);
    row("UB           ", false, 0.0);
  } else {
    row("LB           ", maximise ? tree.valid : true, maximise ? tree.objective : tree.bound);
    row("UB           ", maximise ? true : tree.valid, maximise ? tree.bound : tree.objective);
    if (tree.valid) {
      // 0/0 (a tree of value 0 with bound 0) is no gap at all.
      const double diff = std::fabs(tree.objective - tree.bound);
      const double gap = diff <= 1e-9 ? 0.0 : diff * 100.0 / std::fabs(tree.objective);
      std::printf("GAP(%%)       %12.3lf\n", gap);
    }
  }
  if (!history.empty()) std::printf("TIME BEST    %12.3lf\n", std::get<0>(history.back()));
  std::printf("TIME TOTAL   %12.3lf\n", totalSeconds);
  std::fflush(stdout);
}

void writeStatistics(STPInstance const& instance, Solution& tree, ImprovementHistory const& history,
                     double timeToOptimality, double totalSeconds, CPUTime const& lp, bool treeRejected) {
  using ptree = boost::property_tree::ptree;
  ptree solution;
  // As in the summary: for an instance read as MWCS the tree's value is the lower bound.
  const bool maximise = instance.transformedFromMWCS;
  const bool boundKnown = !tree.noBound;
  const bool valueKnown = !tree.noBound && tree.valid && !treeRejected;
  auto put = [&solution](const char* key, bool known, double value) {
    if (known) {
      StatisticsTool::put(solution, key, value);
    } else {
      StatisticsTool::put(solution, key, "nan");
    }
  };
  put("lowerbound", maximise ? valueKnown : boundKnown, maximise ? tree.objective : tree.bound);
  put("upperbound", maximise ? boundKnown : valueKnown, maximise ? tree.bound : tree.objective);
  StatisticsTool::put(solution, "feasibility", tree.isFeasible() && !treeRejected);
  if (treeRejected) tree.valid = false;
  if (history.empty()) {
    StatisticsTool::put(solution, "time", -1);
  } else {
    StatisticsTool::put(solution, "time", std::get<0>(history.back()));
  }
  StatisticsTool::put(solution, "time-opt", timeToOptimality);

  ptree time;
  StatisticsTool::put(time, "loader",
                      TimerRegistry::get(TIME_LOADER) + TimerRegistry::get(TIME_LOADER_EXTRA));
  StatisticsTool::put(time, "model", TimerRegistry::get(TIME_MODEL));
  StatisticsTool::put(time, "user-cb", TimerRegistry::get(TIME_USER_CB));
  StatisticsTool::put(time, "lazy-cb", TimerRegistry::get(TIME_LAZY_CB));
  StatisticsTool::put(time, "heur-cb", TimerRegistry::get(TIME_HEUR_CB));
  StatisticsTool::put(time, "maxflow", TimerRegistry::get(TIME_MAXFLOW));
  StatisticsTool::put(time, "lp", lp.getSeconds());
  StatisticsTool::put(time, "recombine", TimerRegistry::get(TIME_RECOMBINE));
  StatisticsTool::put(time, "cplex", TimerRegistry::get(TIME_CPLEX));
  StatisticsTool::put(time, "runtime", totalSeconds);
  StatisticsTool::put(time, "preprocessing", instance.presolveTime);
  StatisticsTool::put(time, "total", totalSeconds + static_cast<double>(instance.presolveTime));

  auto stats = StatisticsTool::getInstance();
  stats->add_child("solution", solution);
  stats->add_child("time", time);
  stats->write(params.statisticfile);
}

}  // namespace

bool closingBlock(STPInstance const& instance, Solution& finalTree, ImprovementHistory const& history,
                  double timeToOptimality, bool treeRejected) {
  const CPUTime lp = TimerRegistry::get(TIME_CPLEX) - TimerRegistry::get(TIME_HEUR_CB) -
                     TimerRegistry::get(TIME_LAZY_CB) - TimerRegistry::get(TIME_USER_CB);
  const double totalSeconds = Timer::total.elapsed().getSeconds();
  // A negative lower bound is raised to 0, the least value of a tree; an MWCS bound is an upper
  // bound on weights that may be negative and stays.
  if (finalTree.bound < 0 && !instance.transformedFromMWCS) finalTree.bound = 0;

  printSummary(instance, finalTree, history, totalSeconds, treeRejected);

  bool allWritten = true;
  auto attempt = [&allWritten](const char* kind, const std::string& file, const auto& write) {
    if (file.empty()) return;
    try {
      write();
    } catch (const std::exception& e) {
      reportUnwritten(kind, file, e);
      allWritten = false;
    }
  };
  attempt("statistics", params.statisticfile,
          [&] { writeStatistics(instance, finalTree, history, timeToOptimality, totalSeconds, lp, treeRejected); });
  attempt("solution", params.output, [&] { SteinLibWriter::writeDIMACS(params.output, finalTree, history); });
  attempt("drawing", params.outputsvg,
          [&] { Drawing::drawAside(instance, params.outputsvg, &finalTree, Drawing::phylogenyLayout, drawingSeconds()); });
  attempt("auxiliary", params.writeaux, [&] { finalTree.writeAuxFile(); });
  return allWritten;
}

void reportUnwritten(const char* kind, const std::string& file, const std::exception& cause) {
  ResultFile::reportFailure(kind, file, cause);
}
