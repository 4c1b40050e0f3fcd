#include "io/Drawing.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iomanip>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "utility/ResultFile.h"
#include "io/GmlWriter.h"
#include "io/Graphviz.h"
#include "model/DiGraph.h"
#include "model/STPInstance.h"
#include "model/Solution.h"
#include "utility/Interrupt.h"
#include "utility/Log.h"

namespace {

constexpr double kNodeSize = 10.0;
constexpr double kTerminalSize = 100.0;
constexpr double kFontSize = 5.0;
const char* const kFontColor = "#00FF00";

std::string twoDecimals(double v)
{
  std::ostringstream s;
  s << std::fixed << std::setprecision(2) << v;
  return s.str();
}

// Value of an instance edge in a solution: the larger of its two arcs' values (a tree uses
// one of them, in whichever direction it was oriented).
double edgeValue(const STPInstance& instance, const Solution& solution, vgraph::edge e)
{
  const DiGraph& dg = instance.digraph;
  const vgraph::edge arc = dg.edgeToArc.get(e);
  if (!arc) {
    return 0.0;
  }
  double value = solution.x[arc];
  if (const vgraph::edge back = dg.getOppositeArc(arc)) {
    value = std::max(value, solution.x[back]);
  }
  return value;
}

}  // namespace

const Drawing::LayoutFunction Drawing::defaultLayout = [](GraphAttributes& attributes) {
  graphviz::layout(attributes, "fdp", {{"K", std::to_string(100.0 / 72.0)}});
};

// The layered engine's running time explodes with the number of long edges: a few hundred
// milliseconds for 1250 edges on 1000 nodes, minutes for 1000 edges on 500 nodes. A dense or
// large graph is therefore laid out by the multilevel force-directed engine, so a run that
// asked for a drawing never hangs in it after its time limit.
const Drawing::LayoutFunction Drawing::phylogenyLayout = [](GraphAttributes& attributes) {
  const vgraph::Graph& G = attributes.constGraph();
  const double n = G.numberOfNodes();
  const double m = G.numberOfEdges();
  if (m <= 1.5 * n && m <= 3000) {
    graphviz::layout(attributes, "dot", {{"pack", "150"}});
  } else {
    LOG(Info) << "graph too dense for a layered drawing (" << G.numberOfNodes() << " nodes, " << G.numberOfEdges()
              << " edges), drawing it force-directed" << std::endl;
    graphviz::layout(attributes, "sfdp", {{"K", std::to_string(100.0 / 72.0)}, {"overlap", "prism"}});
  }
};

namespace {

// The SVG text of the instance drawing (see Drawing::draw).
std::string svgOf(const STPInstance& instance, const Solution* solution, const Drawing::LayoutFunction& layout)
{
  const vgraph::Graph& G = instance.graph;
  GraphAttributes ga(G, instance.directed);
  for (vgraph::node v : G.nodes) {
    NodeGraphics& ng = ga.node(v);
    ng.strokeColor = "#000000";
    ng.width = ng.height = kNodeSize;
    if (instance.terminals.isMember(v) && instance.realTerminal[v]) {
      ng.fillColor = "#FF0000";
      ng.filled = true;
      ng.width = ng.height = kTerminalSize;
    }
  }
  for (vgraph::edge e : G.edges) {
    ga.edge(e).strokeWidth = 2.0;
    ga.edge(e).weight = instance.edgeWeight[e];
  }
  if (solution) {
    for (vgraph::edge e : G.edges) {
      const double value = edgeValue(instance, *solution, e);
      ga.edge(e).label = twoDecimals(value);
      if (value > 0.5) {
        ga.edge(e).strokeColor = "#FF0000";
      }
    }
    for (vgraph::node v : G.nodes) {
      const vgraph::node image = instance.digraph.instanceNodeToNode.get(v);
      const double value = image ? solution->y[image] : 0.0;
      ga.node(v).label = twoDecimals(value);
      if (value > 0.5) {
        ga.node(v).fillColor = "#00FFFF";
        ga.node(v).filled = true;
      }
    }
  }
  if (instance.hasCoordinates) {
    for (vgraph::node v : G.nodes) {
      ga.node(v).x = 25.0 * std::trunc(instance.coordinates[v].first);
      ga.node(v).y = 25.0 * std::trunc(instance.coordinates[v].second);
    }
  } else {
    layout(ga);
  }
  return graphviz::renderSVG(ga, kFontSize, kFontColor);
}

// Sends a failure text through the pipe to the parent and ends the child.
[[noreturn]] void childFails(int pipe, const std::string& text)
{
  [[maybe_unused]] const ssize_t n = ::write(pipe, text.data(), text.size());
  _exit(1);
}

}  // namespace

void Drawing::draw(const STPInstance& instance, const std::string& file, const Solution* solution,
                   const LayoutFunction& layout)
{
  const std::string svg = svgOf(instance, solution, layout);
  ResultFile out(file);
  out.stream() << svg;
  out.commit();
}

void Drawing::drawAside(const STPInstance& instance, const std::string& file, const Solution* solution,
                        const LayoutFunction& layout, double seconds)
{
  // The parent owns the temporary file (registered, removed on every way out) and commits it
  // once the child has written it completely.
  ResultFile out(file);
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  std::cout.flush();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(channel[0]);
    close(channel[1]);
    throw std::system_error(error, std::generic_category(), "fork");
  }
  if (child == 0) {
    close(channel[0]);
    // A fault in Graphviz ends the child by its signal (the parent reports it), without the
    // crash report; the first SIGINT is the parent's to handle; alarm() ends a child whose
    // parent is gone.
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTERM}) signal(sig, SIG_DFL);
    signal(SIGINT, SIG_IGN);
    std::set_terminate([] { _exit(1); });
    alarm(static_cast<unsigned>(std::ceil(seconds)) + 2);
    try {
      out.stream() << svgOf(instance, solution, layout);
      out.flush();
    } catch (const std::bad_alloc&) {
      childFails(channel[1], "Out of memory");
    } catch (const std::system_error& e) {
      childFails(channel[1], ResultFile::errorText(e));
    } catch (const std::exception& e) {
      childFails(channel[1], e.what());
    } catch (...) {
      childFails(channel[1], "unknown failure");
    }
    _exit(0);
  }
  close(channel[1]);
  Interrupt::setChild(child);
  // The child's message, until it closes the pipe by ending or the time is up.
  std::string message;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd wait{channel[0], POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[512];
    const ssize_t n = read(channel[0], buffer, sizeof buffer);
    if (n > 0) {
      message.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // end of the pipe: the child has ended
  }
  close(channel[0]);
  if (timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Interrupt::setChild(0);
  if (timedOut) {
    std::ostringstream text;
    text << "the drawing took longer than " << seconds << " s and was stopped";
    throw std::runtime_error(text.str());
  }
  if (WIFSIGNALED(status)) {
    throw std::runtime_error(std::string("the drawing process ended by signal: ") + strsignal(WTERMSIG(status)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(message.empty() ? "the drawing process failed" : message);
  }
  out.commit();
}

void Drawing::draw(const DiGraph& graph, const std::string& file, const Solution& solution,
                   const LayoutFunction& layout)
{
  const vgraph::Graph& G = graph.graph;
  GraphAttributes ga(G, true);
  for (vgraph::node v : G.nodes) {
    NodeGraphics& ng = ga.node(v);
    ng.strokeColor = "#000000";
    ng.width = ng.height = kNodeSize;
    if (solution.y[v] > 0) {
      ng.fillColor = "#FF00FF";
      ng.filled = true;
    }
    if (graph.isTerminal[v]) {
      ng.fillColor = "#FF0000";
      ng.filled = true;
    }
  }
  if (solution.root) {
    ga.node(solution.root).fillColor = "#FFFFFF";
    ga.node(solution.root).filled = true;
  }
  for (vgraph::edge a : G.edges) {
    EdgeGraphics& eg = ga.edge(a);
    const double x = solution.x[a];
    eg.weight = graph.arcWeight[a];
    eg.label = twoDecimals(x);
    if (x > 0.5) {
      eg.strokeColor = "#00FFFF";
      eg.strokeWidth = 3.0;
    } else if (x > 0) {
      eg.strokeColor = "#FF00FF";
      eg.strokeWidth = 3.0;
    } else {
      eg.strokeWidth = 0.0;
      eg.strokeColor = "#000000";
      eg.noStroke = true;
    }
  }
  LOG(Debug) << "layouting" << std::endl;
  layout(ga);
  ResultFile out(file);
  gml::write(ga, out.stream());
  out.commit();
}
