// Version texts of the MIP engine. CLP is the only place that knows its release.
#include "mip/Version.h"

#include <coin/ClpConfig.h>

namespace mip {

namespace {
constexpr const char* kEngineRelease = "1.0";
}

std::string engineVersion()
{
  return std::string("vornhalt MIP engine ") + kEngineRelease + " (COIN-OR CLP " + CLP_VERSION + ")";
}

std::string lpHeadersVersion()
{
  return std::string("COIN-OR CLP ") + CLP_VERSION;
}

}  // namespace mip
