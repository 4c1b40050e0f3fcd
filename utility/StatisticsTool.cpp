// Statistics record: value texts, arrays of iteration records, crash-safe JSON file.
#include "utility/StatisticsTool.h"

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <fstream>
#include <locale>
#include <sstream>
#include <ctime>
#include <stdexcept>

#include "utility/ResultFile.h"
#include "utility/Utility.h"

std::shared_ptr<StatisticsTool> StatisticsTool::instance;

// No lock guards the check, so the first call must come from one thread only.
std::shared_ptr<StatisticsTool> StatisticsTool::getInstance()
{
  if (!instance) instance = std::make_shared<StatisticsTool>();
  return instance;
}

void StatisticsTool::add_child(std::string const& key, ptree const& child)
{
  // The key splits at dots, so "a.b" creates a where needed and puts the child under it as b.
  tree.add_child(ptree::path_type(key, '.'), child);
}

void StatisticsTool::add_iteration(std::string const& key, ptree const& record)
{
  ptree::path_type path(key, '.');
  try {
    // get_child throws ptree_bad_path when nothing is at the path, and the catch then builds a
    // one-element array; elements with empty names are what write_json prints as a JSON array.
    tree.get_child(path).push_back(std::make_pair(std::string(), record));
  } catch (boost::property_tree::ptree_bad_path const&) {
    ptree array;
    array.push_back(std::make_pair(std::string(), record));
    tree.add_child(path, array);
  }
}

void StatisticsTool::write(std::string const& file) const
{
  // ResultFile::write commits only after the lambda returns, so an exception from write_json
  // leaves the old file as it was.
  ResultFile::write(file, [this](std::ostream& out) { boost::property_tree::write_json(out, tree, true); });
}

namespace {
// The classic locale keeps digit grouping and locale decimal marks out of the text; precision is
// set only when one is given, so integers and CPUTime keep the stream default.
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

std::string StatisticsTool::validUtf8(std::string const& text)
{
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    std::size_t length = 0;
    unsigned long code = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Two-byte leads start at C2 because C0 and C1 could only encode values below 0x80 (overlong
    // forms).
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    }
    // A stray continuation byte or a lead of F5 and up leaves length 0, and a sequence cut off by
    // the end fails the bound check; both count as bad.
    bool good = length > 0 && i + length <= n;
    for (std::size_t k = 1; good && k < length; ++k) {
      good = (p[i + k] & 0xC0) == 0x80;
      code = (code << 6) | (p[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (good && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                 (code >= 0xD800 && code <= 0xDFFF))) {
      good = false;
    }
    if (good) {
      out.append(text, i, length);
      i += length;
    } else {
      // Only the lead byte is replaced, and the scan resumes at the next byte, so each byte is
      // judged again: the surrogate bytes ED A0 80 give three U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string StatisticsTool::format(int value) { return classic(value); }
std::string StatisticsTool::format(long value) { return classic(value); }
std::string StatisticsTool::format(long long value) { return classic(value); }
std::string StatisticsTool::format(unsigned value) { return classic(value); }
std::string StatisticsTool::format(unsigned long value) { return classic(value); }
std::string StatisticsTool::format(unsigned long long value) { return classic(value); }
// In default notation, 16 digits of precision switch to scientific once the exponent reaches 16:
// 1e20 prints "1e+20", while 123.0 prints "123".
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
  // With no arguments, argc 1 takes the program path as the text; argc 0 leaves it empty.
  if (argc <= 1 && argc > 0) arguments = argv[0];
  ptree section;
  put(section, "date", static_cast<long>(std::time(nullptr)));
  put(section, "seed", seed);
  put(section, "arguments", arguments);
  return section;
}
