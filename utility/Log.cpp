// Log lines and console colours.
#include "utility/Log.h"

#include <iostream>
#include <mutex>

#include "utility/ProgramOptions.h"

LOG_LEVEL GLOBAL_LOG_LEVEL = LOG_LEVEL::Critical;

namespace {
void writeCode(std::ostream& out, int colour)
{
  // Colour 37 gets the bold prefix, matching white; others are plain, e.g. 36 gives "\033[36m".
  if (colour == 37)
    out << "\033[1;" << colour << 'm';
  else
    out << "\033[" << colour << 'm';
}

std::ostream& code(std::ostream& out, const char* text)
{
  if (params.colorfulOutput) out << text;
  return out;
}
}  // namespace

int ColorStream::ColorStreamBuffer::sync()
{
  // One line at a time: colour, text and reset of concurrent lines stay together.
  static std::mutex lineLock;
  std::lock_guard<std::mutex> lock(lineLock);
  // Copies the collected text so the colour codes can wrap it; str("") below empties the buffer so
  // the next flush starts fresh.
  std::string text = str();
  if (params.colorfulOutput) writeCode(target_, colour_);
  target_ << text;
  if (params.colorfulOutput) target_ << "\033[0m";
  str(std::string());
  target_.flush();
  return 0;
}

ColorStream::ColorStream(std::ostream& target, Color const& colour)
    : std::ostream(nullptr), buffer_(target, colour.code)
{
  // The base is built with no buffer because buffer_ is constructed after it; the buffer is
  // attached once it exists.
  rdbuf(&buffer_);
}

std::ostream& operator<<(std::ostream& out, ColorStream::Color const& colour)
{
  if (params.colorfulOutput) writeCode(out, colour.code);
  return out;
}

std::ostream& red(std::ostream& out) { return code(out, "\033[0;31m"); }
std::ostream& green(std::ostream& out) { return code(out, "\033[0;32m"); }
std::ostream& yellow(std::ostream& out) { return code(out, "\033[33m"); }
std::ostream& blue(std::ostream& out) { return code(out, "\033[0;34m"); }
std::ostream& magenta(std::ostream& out) { return code(out, "\033[0;35m"); }
std::ostream& cyan(std::ostream& out) { return code(out, "\033[0;36m"); }
std::ostream& white(std::ostream& out) { return code(out, "\033[1;37m"); }
std::ostream& normal(std::ostream& out) { return code(out, "\033[0m"); }

namespace logging {

std::ostream& discard()
{
  // A stream with no buffer sets badbit on the first write and discards everything after it.
  thread_local std::ostream sink(nullptr);
  return sink;
}

std::ostream& begin(ColorStream&& stream, const char* signature, int line)
{
  // The temporary ColorStream lives to the end of the LOG statement, so the message written after
  // this reaches its buffer and std::endl triggers sync.
  return static_cast<std::ostream&>(stream) << ' ' << signature << " line " << line << ": " << green;
}

}  // namespace logging
