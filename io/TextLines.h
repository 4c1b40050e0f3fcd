// Small text helpers shared by the line-based loaders.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <istream>
#include <sstream>
#include <string>

namespace textlines {

// The longest line the line-based readers take, as the instance reader: 1023 characters.
constexpr std::size_t kMaxLineLength = 1023;

enum class LineRead { Line, End, TooLong };

// Reads the next line (without its '\n') into `line`. Stops at a line longer than `limit`
// characters (TooLong; the rest of the file is not read), so that a file without line breaks
// (/dev/zero) is refused instead of read until memory runs out. End when nothing is left.
inline LineRead readLine(std::istream& in, std::string& line, std::size_t limit = kMaxLineLength)
{
  line.clear();
  std::streambuf* source = in.rdbuf();
  if (source == nullptr) return LineRead::End;
  using Traits = std::char_traits<char>;
  Traits::int_type c = source->sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return LineRead::End;
  while (!Traits::eq_int_type(c, Traits::eof()) && Traits::to_char_type(c) != '\n') {
    if (line.size() == limit) return LineRead::TooLong;
    line.push_back(Traits::to_char_type(c));
    c = source->sbumpc();
  }
  return LineRead::Line;
}

inline std::string trim(const std::string& s)
{
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
    ++b;
  }
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
    --e;
  }
  return s.substr(b, e - b);
}

inline std::string lower(std::string s)
{
  for (char& c : s) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return s;
}

inline bool equalsIgnoreCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

inline bool startsWithIgnoreCase(const std::string& s, const std::string& prefix)
{
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == lower(prefix);
}

// Reads the next whitespace-delimited word as a non-negative integer that fits 64 bits.
inline std::optional<std::uint64_t> readUnsigned(std::istream& in)
{
  std::string word;
  if (!(in >> word) || word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(word.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(v);
}

// Reads the next word as a real number ("inf" and "nan" included, as strtod reads them).
inline std::optional<double> readReal(std::istream& in)
{
  std::string word;
  if (!(in >> word)) {
    return std::nullopt;
  }
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end == word.c_str() || *end != '\0') {
    return std::nullopt;
  }
  return v;
}

// Reads the next word as a signed integer.
inline std::optional<std::int64_t> readInteger(std::istream& in)
{
  std::string word;
  if (!(in >> word)) {
    return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(word.c_str(), &end, 10);
  if (end == word.c_str() || *end != '\0' || errno != 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(v);
}

}  // namespace textlines
