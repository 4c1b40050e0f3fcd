// Version texts of the MIP engine, for the program's version report.
#pragma once

#include <string>

namespace mip {

// "vornhalt MIP engine <n> (COIN-OR CLP <release>)": the engine and the CLP release it links.
std::string engineVersion();

// The CLP release of the headers the engine was compiled against.
std::string lpHeadersVersion();

}  // namespace mip
