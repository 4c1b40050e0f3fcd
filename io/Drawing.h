// Drawings of an instance with a solution marked on it: an SVG file of the instance graph
// (the run's `outputsvg`), and a GML file of a working graph (no run calls it). Sizes, colours
// and labels go into GraphAttributes; positions come from the instance's coordinates or from
// a layout function; Graphviz renders the SVG.
#pragma once

#include <functional>
#include <string>

#include "io/GraphAttributes.h"

class DiGraph;
class STPInstance;
class Solution;

class Drawing {
 public:
  // A layout step: computes node positions (and edge routes) in the given attributes.
  using LayoutFunction = std::function<void(GraphAttributes&)>;

  // Force-directed layout (Graphviz fdp) with an edge length of 100 points. No run uses it.
  static const LayoutFunction defaultLayout;
  // Layered layout (Graphviz dot), components kept 150 points apart; the driver's choice. A
  // graph with more than 1.5 edges per node or more than 3000 edges is laid out by Graphviz
  // sfdp instead (a layered layout of such a graph takes minutes to hours).
  static const LayoutFunction phylogenyLayout;

  // Writes the SVG drawing of `instance` to `file`. Real terminals are large red boxes; with a
  // solution (may be null) every node and edge is labelled with its value (two decimals), and
  // chosen nodes are cyan, chosen edges red. An instance with coordinates is drawn at 25 times
  // its (whole-number) coordinates without calling `layout`; otherwise `layout` runs, and an
  // empty function raises std::bad_function_call. Throws std::ios_base::failure when the file
  // cannot be created, std::runtime_error when Graphviz fails.
  static void draw(const STPInstance& instance, const std::string& file, const Solution* solution,
                   const LayoutFunction& layout);

  // The same drawing made in a child process that has `seconds` to finish: a slow layout, a
  // Graphviz crash or memory running out in Graphviz cost the drawing alone. The target is
  // changed only when the child succeeded. Throws ResultFile::Error when the file cannot be
  // created or written, std::runtime_error naming the cause otherwise ("the drawing took
  // longer than 60 s and was stopped", "the drawing process ended by signal: ...", "Out of
  // memory", a Graphviz error).
  static void drawAside(const STPInstance& instance, const std::string& file, const Solution* solution,
                        const LayoutFunction& layout, double seconds);

  // Writes a GML file of the working graph with the solution's values: chosen arcs cyan, partly
  // chosen magenta, others invisible; terminals red, the solution's root white.
  static void draw(const DiGraph& graph, const std::string& file, const Solution& solution,
                   const LayoutFunction& layout);
};
