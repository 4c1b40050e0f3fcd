/*
 * Stores the multiplier domain as three parallel vectors that every mutator keeps at one length,
 * and moves points and directions onto it. project clamps each value to its sign type;
 * projectDirection and isDirectionInfeasible look only at multipliers within 1e-6 of zero, the
 * only ones a short step along d could push out of the domain.
 */
#include "companion/setcover/domain.h"

#include <cmath>
#include <stdexcept>

namespace setcover {

namespace {

// The one check shared by push and set, so both accept exactly the four sign types.
bool goodType(char type) { return (type == 'P') || (type == 'N') || (type == 'F') || (type == 'Z'); }

}  // namespace

void DualDomain::push(const std::string& name, char type, double value) {
  if (!goodType(type))
    throw std::logic_error("domain:15: assertion '(type == 'P') || (type == 'N') || (type == 'F') || (type == 'Z')' failed");
  uNames.push_back(name);
  uTypes.push_back(type);
  uValues.push_back(value);
}

void DualDomain::set(std::size_t i, const std::string& name, char type, double value) {
  if (!(i < uNames.size())) throw std::logic_error("domain:23: assertion 'i < uNames.size()' failed");
  if (!goodType(type))
    throw std::logic_error("domain:24: assertion '(type == 'P') || (type == 'N') || (type == 'F') || (type == 'Z')' failed");
  uNames[i] = name;
  uTypes[i] = type;
  uValues[i] = value;
}

void DualDomain::clear() {
  uNames.clear();
  uTypes.clear();
  uValues.clear();
}

void DualDomain::resize(std::size_t n) {
  uNames.resize(n);
  // New entries are free ('F') with value 0, so project leaves them unchanged until set gives them
  // a type.
  uTypes.resize(n, 'F');
  uValues.resize(n, 0.0);
}

void DualDomain::project(std::vector<double>& u) const {
  if (u.size() != uNames.size()) throw std::logic_error("domain:46: assertion 'u.size() == uNames.size()' failed");
  for (std::size_t i = 0; i < u.size(); ++i) {
    switch (uTypes[i]) {
      case 'P': if (u[i] < 0) u[i] = 0; break;
      case 'N': if (u[i] > 0) u[i] = 0; break;
      case 'Z': u[i] = 0; break;
      default: break;
    }
  }
}

void DualDomain::projectDirection(const std::vector<double>& u, std::vector<double>& d) const {
  if (u.size() != uNames.size()) throw std::logic_error("domain:57: assertion 'u.size() == uNames.size()' failed");
  if (d.size() != uNames.size()) throw std::logic_error("domain:58: assertion 'd.size() == uNames.size()' failed");
  for (std::size_t i = 0; i < u.size(); ++i) {
    // A multiplier off its bound can move either way for a small step, so its direction component
    // is kept.
    if (std::fabs(u[i]) > 1e-6) continue;
    switch (uTypes[i]) {
      case 'P': if (d[i] < 0) d[i] = 0; break;
      case 'N': if (d[i] > 0) d[i] = 0; break;
      case 'Z': d[i] = 0; break;
      default: break;
    }
  }
}

bool DualDomain::isDirectionInfeasible(const std::vector<double>& u, const std::vector<double>& d) const {
  if (u.size() != uNames.size()) throw std::logic_error("domain:72: assertion 'u.size() == uNames.size()' failed");
  if (d.size() != uNames.size()) throw std::logic_error("domain:73: assertion 'd.size() == uNames.size()' failed");
  for (std::size_t i = 0; i < u.size(); ++i) {
    if (std::fabs(u[i]) > 1e-6) continue;
    const char t = uTypes[i];
    // Components within 1e-6 of the allowed side do not count, so d_i = -1e-7 at a 'P' multiplier
    // is accepted.
    if ((t == 'P' && d[i] < -1e-6) || (t == 'N' && d[i] > 1e-6) || (t == 'Z' && std::fabs(d[i]) > 1e-6)) return true;
  }
  return false;
}

}  // namespace setcover
