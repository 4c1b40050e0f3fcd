// FileFormatException: the error of an input file that cannot be read: file name, line number
// (1-based; 0 when the file could not be opened) and message. Every reader of the file layer
// throws it; the driver catches it, prints "Could not read instance file: " + what() and ends
// the run with status 1.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class FileFormatException : public std::runtime_error {
 public:
  // what() is "<file> in line <line>: <msg>", cut after its 127th character.
  FileFormatException(std::string msg, std::string file, int line);
  FileFormatException(const FileFormatException&) = default;
  FileFormatException& operator=(const FileFormatException&) = default;
  ~FileFormatException() override;

  const char* what() const noexcept override { return text; }

  std::int32_t line;
  std::string msg;
  std::string file;
  char text[128];
};
