// Output file that appears complete or not at all: the content goes to a temporary file in the
// target's folder, which commit() renames over the target. A run killed while writing leaves
// the previous file (or none) behind, never half of a new one.
#pragma once

#include <fstream>
#include <string>

class AtomicFile {
 public:
  // Creates the temporary file next to `path`. Throws std::ios_base::failure when the folder
  // does not exist or is not writable, when `path` names an existing file that is not writable
  // (its permissions are respected although a rename could replace it; a file without any
  // write permission is refused also to the superuser), or a folder.
  explicit AtomicFile(const std::string& path);
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // The stream to write to; it throws std::ios_base::failure on failbit and badbit.
  std::ofstream& stream() { return out_; }

  // Flushes and closes the stream, then renames the temporary file over the target.
  // Throws std::ios_base::failure when any of this fails.
  void commit();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string tempPath_;
  std::ofstream out_;
  bool committed_ = false;
};
