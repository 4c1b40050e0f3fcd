/*
 * Refuses directories before opening; a failed status query counts as not a directory.
 */
#include "utility/InputFile.h"

#include <filesystem>
#include <system_error>

bool openInputFile(std::ifstream& in, const std::string& path, std::ios::openmode mode)
{
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  in.open(path, mode);
  return in.good();
}
