// FileLoader::readFile: open, recognise the SteinLib signature, rewind and hand over.
#include "io/FileLoader.h"

#include <fstream>

#include "io/FileFormatException.h"
#include "io/STPLoader.h"
#include "utility/Log.h"

STPInstance FileLoader::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) throw FileFormatException("Error opening input file", path, 0);

  // The first line that is neither empty nor a comment must start with the signature.
  std::string line;
  int lineNumber = 0;
  bool found = false;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    found = true;
    break;
  }
  if (!found || line.compare(0, 8, "33D32945") != 0) {
    if (!found || line.compare(0, 8, "33d32945") != 0) {
      throw FileFormatException("Unknown File Signature", path, found ? lineNumber : lineNumber + 1);
    }
  }
  LOG(Info) << "Detected SteinLib STP File" << std::endl;
  in.clear();
  in.seekg(0);
  return STPLoader::readFile(in, path);
}
