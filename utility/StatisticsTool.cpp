// Statistics record: value texts, arrays of iteration records, crash-safe JSON file.
#include "utility/StatisticsTool.h"

#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <ctime>
#include <stdexcept>

#include "utility/Utility.h"

std::shared_ptr<StatisticsTool> StatisticsTool::instance;

std::shared_ptr<StatisticsTool> StatisticsTool::getInstance()
{
  if (!instance) instance = std::make_shared<StatisticsTool>();
  return instance;
}

void StatisticsTool::add_child(std::string const& key, ptree const& child)
{
  tree.add_child(ptree::path_type(key, '.'), child);
}

void StatisticsTool::add_iteration(std::string const& key, ptree const& record)
{
  ptree::path_type path(key, '.');
  try {
    tree.get_child(path).push_back(std::make_pair(std::string(), record));
  } catch (boost::property_tree::ptree_bad_path const&) {
    ptree array;
    array.push_back(std::make_pair(std::string(), record));
    tree.add_child(path, array);
  }
}

void StatisticsTool::write(std::string const& file) const
{
  std::string temporary = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary);
    if (!out) throw std::runtime_error("cannot open " + temporary + " for writing");
    boost::property_tree::write_json(out, tree, true);
    out.flush();
    if (!out) {
      std::remove(temporary.c_str());
      throw std::runtime_error("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot rename " + temporary + " to " + file);
  }
}

namespace {
template <class T>
std::string classic(T const& value, int precision = -1)
{
  std::ostringstream out;
  out.imbue(std::locale::classic());
  if (precision > 0) out.precision(precision);
  out << value;
  return out.str();
}
}  // namespace

std::string StatisticsTool::format(int value) { return classic(value); }
std::string StatisticsTool::format(long value) { return classic(value); }
std::string StatisticsTool::format(long long value) { return classic(value); }
std::string StatisticsTool::format(unsigned value) { return classic(value); }
std::string StatisticsTool::format(unsigned long value) { return classic(value); }
std::string StatisticsTool::format(unsigned long long value) { return classic(value); }
std::string StatisticsTool::format(double value) { return classic(value, 16); }
std::string StatisticsTool::format(float value) { return classic(value, 7); }
std::string StatisticsTool::format(bool value) { return value ? "true" : "false"; }
std::string StatisticsTool::format(CPUTime const& value) { return classic(value); }

StatisticsTool::ptree StatisticsTool::programSection()
{
  ptree section;
  put(section, "branch", Utility::getGitBranch());
  put(section, "commit", Utility::getGitCommitHash());
  return section;
}

StatisticsTool::ptree StatisticsTool::runSection(int argc, char const* const* argv, int seed)
{
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  if (argc <= 1 && argc > 0) arguments = argv[0];
  ptree section;
  put(section, "date", static_cast<long>(std::time(nullptr)));
  put(section, "seed", seed);
  put(section, "arguments", arguments);
  return section;
}
