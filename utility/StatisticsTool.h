// The statistics record of a run: one process-wide property tree written as JSON at the end.
//
// Every leaf is text, formatted when it is added (classic locale): integers in decimal, double
// with 16 significant digits (0.1 -> "0.1", 1/3 -> "0.3333333333333333", -1.0 -> "-1"), float
// with 7, bool "true"/"false", CPUTime as its wall seconds with 6 significant digits. Never put
// a raw double into the tree: Boost 1.74 would write 17 digits ("0.10000000000000001").
// Filled by the main thread only; no operation locks.
#pragma once

#include <boost/property_tree/ptree.hpp>
#include <memory>
#include <string>

#include "utility/CPUTime.h"

class StatisticsTool {
 public:
  using ptree = boost::property_tree::ptree;

  // The singleton, created (with an empty tree) on first call.
  static std::shared_ptr<StatisticsTool> getInstance();

  // Adds `child` under the dotted path `key`; an existing member of that name stays and a
  // second one is added.
  void add_child(std::string const& key, ptree const& child);
  // Appends `record` as an unnamed element of the array at `key`, creating the array on the
  // first call.
  void add_iteration(std::string const& key, ptree const& record);
  // Writes the tree as pretty JSON through ResultFile (see there: a killed run never leaves
  // half a file). Throws ResultFile::Error when the file cannot be written.
  void write(std::string const& file) const;

  // Value texts as the record stores them.
  static std::string format(int value);
  static std::string format(long value);
  static std::string format(long long value);
  static std::string format(unsigned value);
  static std::string format(unsigned long value);
  static std::string format(unsigned long long value);
  static std::string format(double value);
  static std::string format(float value);
  static std::string format(bool value);
  static std::string format(CPUTime const& value);
  // Texts (a --comment, the arguments) go into the JSON file as valid UTF-8: every byte that
  // does not belong to a well-formed sequence becomes U+FFFD.
  static std::string format(std::string const& value) { return validUtf8(value); }
  static std::string format(const char* value) { return validUtf8(value); }
  static std::string validUtf8(std::string const& text);

  // tree.put(path, format(value)): adds a formatted leaf to any tree (sections, records).
  template <class T>
  static void put(ptree& tree, std::string const& path, T const& value)
  {
    tree.put(path, format(value));
  }

  // The "program" section: "branch" and "commit" of the build.
  static ptree programSection();
  // The "run" section: "date" (seconds since the epoch, now), "seed", and "arguments" (the
  // words after the program path joined by blanks; the program path itself when there are none).
  static ptree runSection(int argc, char const* const* argv, int seed);

  ptree tree;

 private:
  static std::shared_ptr<StatisticsTool> instance;
};
