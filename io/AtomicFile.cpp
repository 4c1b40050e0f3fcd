/*
 * Writes go to a hidden temporary file beside the target, and commit() renames it over the target,
 * so the target only ever holds a complete file. The constructor checks the target, picks the
 * permission bits, creates the temporary file with mkstemp and reopens it as a throwing ofstream.
 * The caller writes through stream() and then calls commit(). The destructor removes the temporary
 * file whenever commit() did not finish.
 */
#include "io/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace {

// what() reads "<path>: <system message>" (the error code appends the message).
std::ios_base::failure failure(const std::string& path, int error)
{
  return std::ios_base::failure(path, std::error_code(error, std::generic_category()));
}

// For "a/b" this gives "a", for "/b" it gives "/", and for "b" it gives ".".
std::string folderOf(const std::string& path)
{
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Mode of a newly created file under the process's umask (mkstemp creates 0600).
mode_t newFileMode()
{
  static const mode_t mode = [] {
    // The umask can only be read by setting it, so it is put back at once; the static computes
    // this once per process.
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

AtomicFile::AtomicFile(const std::string& path) : path_(path)
{
  mode_t mode = newFileMode();
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      throw failure(path, EISDIR);
    }
    if (access(path.c_str(), W_OK) != 0) {
      throw failure(path, errno);
    }
    // A file nobody may write stays untouched, also for a superuser whom access() lets pass.
    if ((existing.st_mode & 0222) == 0) {
      throw failure(path, EACCES);
    }
    // A replaced file keeps its own permission bits, including setuid, setgid and sticky bits,
    // rather than the umask default.
    mode = existing.st_mode & 07777;
  }

  // For "dir/out.svg" the pattern is "dir/.out.svg.XXXXXX"; for a bare "out.svg", npos + 1 is 0,
  // so the whole name is used. The same folder keeps the later rename on one filesystem.
  std::string pattern = folderOf(path) + "/." + path.substr(path.find_last_of('/') + 1) + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    throw failure(path, errno);
  }
  // The descriptor is closed because the ofstream reopens the file by name.
  fchmod(fd, mode);
  close(fd);
  tempPath_ = pattern;

  out_.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  try {
    out_.open(tempPath_, std::ios_base::out | std::ios_base::trunc);
  } catch (...) {
    // A failed open must not leave the created temporary file behind.
    std::remove(tempPath_.c_str());
    throw;
  }
}

AtomicFile::~AtomicFile()
{
  if (!committed_) {
    try {
      if (out_.is_open()) {
        // With goodbit set, close() cannot throw out of the destructor.
        out_.exceptions(std::ios_base::goodbit);
        out_.close();
      }
    } catch (...) {
    }
    std::remove(tempPath_.c_str());
  }
}

void AtomicFile::commit()
{
  out_.flush();
  out_.close();
  // If this fails, committed_ stays false, so the destructor still removes the temporary file; a
  // failing flush or close throws earlier through the stream's exception mask.
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    throw failure(path_, errno);
  }
  committed_ = true;
}
