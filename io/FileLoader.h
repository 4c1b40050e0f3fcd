// FileLoader: the entry point that turns an input file into an instance (and, for the DIMACS
// solution format, a solution). Static operations only.
#pragma once

#include <string>

#include "model/STPInstance.h"
#include "model/Solution.h"

class FileLoader {
 public:
  // Reads the instance file `path` (SteinLib STP, recognised by its signature line) and
  // returns the instance, built in the caller's object (never copied). Throws
  // FileFormatException: "Error opening input file" (line 0), "Unknown File Signature", or any
  // error of the STP reader.
  static STPInstance readFile(const std::string& path);
  // Reads a whole DIMACS-challenge solution file for `instance` (defined beside
  // DimacsSolutionLoader). Throws FileFormatException.
  static Solution readSolution(const std::string& path, const STPInstance& instance);
};
