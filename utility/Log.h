// Log lines and console colours.
//
// LOG(level) << message << std::endl;   with level one of Critical, Important, Warn, Info, Debug.
//
// A line is written to standard output when `GLOBAL_LOG_LEVEL >= level`: one blank, the enclosing
// function's signature, " line ", the source line, ": " (in cyan), then the message (in green).
// Colours are written only while params.colorfulOutput is set. The whole line reaches the
// terminal in one flush, so lines of different threads do not mix. A message that does not end
// with std::endl (or std::flush) is lost. The message parts are evaluated even when the line is
// filtered out (they go to a stream that discards them).
#pragma once

#include <iostream>
#include <ostream>
#include <sstream>

#include "utility/Enumerations.h"

// The process-wide log level; Critical at start-up, set by the option `verbosity`.
extern LOG_LEVEL GLOBAL_LOG_LEVEL;

// An output stream for one message: collects the text and, on flush, writes it to the target
// in the stream's colour followed by the reset code.
class ColorStream : public std::ostream {
 public:
  // One ANSI colour number (36 is cyan).
  struct Color {
    int code;
    explicit Color(int c) : code(c) {}
  };

  class ColorStreamBuffer : public std::stringbuf {
   public:
    ColorStreamBuffer(std::ostream& target, int colour) : target_(target), colour_(colour) {}

   protected:
    // Colour code, text, reset code (codes only with colours on); empties the buffer and
    // flushes the target.
    int sync() override;

   private:
    std::ostream& target_;
    int colour_;
  };

  ColorStream(std::ostream& target, Color const& colour);
  ~ColorStream() override = default;

 private:
  ColorStreamBuffer buffer_;
};

// "\033[<n>m" ("\033[1;37m" for 37) when colours are on; nothing otherwise.
std::ostream& operator<<(std::ostream& out, ColorStream::Color const& colour);

// Colour manipulators: each writes its code only when colours are on.
std::ostream& red(std::ostream& out);      // "\033[0;31m"
std::ostream& green(std::ostream& out);    // "\033[0;32m"
std::ostream& yellow(std::ostream& out);   // "\033[33m"
std::ostream& blue(std::ostream& out);     // "\033[0;34m"
std::ostream& magenta(std::ostream& out);  // "\033[0;35m"
std::ostream& cyan(std::ostream& out);     // "\033[0;36m"
std::ostream& white(std::ostream& out);    // "\033[1;37m"
std::ostream& normal(std::ostream& out);   // "\033[0m"

namespace logging {
// A stream that drops everything written to it (one per thread, so filtered lines race on nothing).
std::ostream& discard();
// The start of a log line on a fresh ColorStream: " <signature> line <n>: " and the green code.
std::ostream& begin(ColorStream&& stream, const char* signature, int line);
}  // namespace logging

#define LOG(level)                                                                                   \
  (static_cast<int>(GLOBAL_LOG_LEVEL) >= static_cast<int>(LOG_LEVEL::level)                         \
       ? ::logging::begin(ColorStream(std::cout, ColorStream::Color(36)), __PRETTY_FUNCTION__, __LINE__) \
       : ::logging::discard())
