// libFuzzer harness of the SteinLib reader: any input either reads or ends in a
// FileFormatException; a read instance then goes through the analyses and the construction of
// the working graph. Anything else (a crash, a sanitizer report, another exception) is a
// finding. Built by build.sh when clang with libFuzzer is installed.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "io/FileFormatException.h"
#include "io/STPLoader.h"
#include "model/STPInstance.h"
#include "tests/io/fuzz/WorkingState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  STPLoader::maxNodes = 5000;  // keeps a single input small; larger counts are rejected
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    STPInstance inst = STPLoader::readFile(in, "fuzz.stp");
    if (inst.problemType == 2) inst.transformMWCS2PCSTP();
    inst.valid();
    readerfuzz::buildWorkingState(inst);
  } catch (const FileFormatException&) {
  }
  return 0;
}
