// The domain of Lagrangian multipliers (one entry per multiplier: name, sign type, value) and the
// abstract Lagrangian oracle that owns one. Sign types: 'P' (>= 0), 'N' (<= 0), 'F' (free),
// 'Z' (fixed at 0).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace setcover {

class DualDomain {
 public:
  // Appends one entry; a type other than P, N, F, Z throws std::logic_error.
  void push(const std::string& name, char type, double value);
  // Overwrites entry i; throws std::logic_error when i is out of range or the type is bad.
  void set(std::size_t i, const std::string& name, char type, double value);
  void clear();
  // New entries: empty name, type 'F', value 0.
  void resize(std::size_t n);
  std::size_t size() const { return uNames.size(); }

  // Moves u onto the domain (sizes must match, else std::logic_error).
  void project(std::vector<double>& u) const;
  // Zeroes the components of d that would leave the domain at multipliers on their bound
  // (|u_i| <= 1e-6).
  void projectDirection(const std::vector<double>& u, std::vector<double>& d) const;
  // True when d leaves the domain at some multiplier on its bound.
  bool isDirectionInfeasible(const std::vector<double>& u, const std::vector<double>& d) const;

  const std::string& name(std::size_t i) const { return uNames[i]; }
  char type(std::size_t i) const { return uTypes[i]; }
  double value(std::size_t i) const { return uValues[i]; }

 private:
  std::vector<std::string> uNames;
  std::vector<char> uTypes;
  std::vector<double> uValues;
};

// A Lagrangian oracle: eval gives the Lagrangian value phi and a subgradient s at multipliers u.
class Evaluator {
 public:
  virtual ~Evaluator() = default;
  // False when the evaluation failed.
  virtual bool eval(const std::vector<double>& u, std::vector<double>& s, double& phi) = 0;
  virtual void clear() {}

  DualDomain domain;  // one entry per multiplier
};

}  // namespace setcover
