#pragma once
// A folder of its own under /tmp for one test's files, removed with all it holds when the object
// goes. `path()` is empty when the folder could not be made (a test then fails on its first file).
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vtest {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "vornhalt-test") {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vtest
