// Exceptions of the MIP engine.
#pragma once

#include <stdexcept>
#include <string>

namespace mip {

// Misuse of the engine (bad handle, a file that cannot be written, an LP failure it cannot mend).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// Values or objective were read while the solver holds no incumbent.
class NoSolution : public Error {
 public:
  NoSolution() : Error("no solution exists") {}
};

}  // namespace mip
