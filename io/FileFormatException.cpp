/*
 * Builds the what() text once, at construction, in a fixed buffer, so what() returns it without
 * allocating.
 */
#include "io/FileFormatException.h"

#include <cstring>

FileFormatException::FileFormatException(std::string message, std::string fileName, int lineNumber)
    : std::runtime_error(message), line(lineNumber), msg(std::move(message)), file(std::move(fileName)) {
  const std::string composed = file + " in line " + std::to_string(line) + ": " + msg;
  // At most 127 characters are copied, leaving the last byte for the terminator.
  const std::size_t n = std::min<std::size_t>(composed.size(), sizeof(text) - 1);
  std::memcpy(text, composed.data(), n);
  text[n] = '\0';
}

FileFormatException::~FileFormatException() = default;
