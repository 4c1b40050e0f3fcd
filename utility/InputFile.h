// Opening a file the program reads (instance, configuration, start solution).
#pragma once

#include <fstream>
#include <string>

// Opens `path` for reading into `in` and tells whether it is ready to read. A directory is
// refused as a file that cannot be opened: the stream library opens one without complaint,
// and its first read then throws.
bool openInputFile(std::ifstream& in, const std::string& path, std::ios::openmode mode = std::ios::in);
