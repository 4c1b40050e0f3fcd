// The one writer for every result file of a run (solution file, also when rewritten during a
// long search; statistics; drawing; auxiliary file). A reader of the target sees the old
// content or the complete new one, never half of it; nothing but the target is ever changed.
//
//   ResultFile file(path);          // throws ResultFile::Error: nothing was changed
//   file.stream() << ...;           // buffered; errors are kept, not thrown
//   file.commit();                  // throws ResultFile::Error: the target is unchanged
//
// or in one call: ResultFile::write(path, [&](std::ostream& out) { out << ...; });
//
// What happens to the target, decided when the object is built:
// - a regular file, or no file yet: the content goes to a temporary file created exclusively
//   (O_EXCL, mode 0600 until commit) in the target's folder under a short name (".vh-" and six
//   characters, so a target name of up to 255 bytes works), registered in TempFiles; commit()
//   flushes, closes and renames it over the target, which gets the old file's permission bits
//   and, where allowed, owner (a new file: 0666 less the umask). Destroyed without commit(), or on any failure, the
//   temporary file is removed and the target stays as it was.
// - a symbolic link (also a chain of them, also a dangling one): followed, and its final
//   target written as above; the link stays a link.
// - not a regular file (a character device such as /dev/null or /dev/full, a named pipe), or a
//   name of the process's own descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
//   /proc/self/fd/N): written in place, never replaced. A descriptor name writes to a
//   duplicate of that descriptor (standard output keeps its offset; C and C++ standard
//   streams are flushed first). There is no old content to keep then. A named pipe without a
//   reader is refused (ENXIO) instead of waited for.
// - refused (Error): a folder; an existing target the process may not write (no write
//   permission for the user; a file without any write bit also for the superuser); a folder
//   that does not exist or is not writable; a link chain that does not end (ELOOP).
//
// Error is std::ios_base::failure (a std::system_error): code() holds the system's error
// number, what() reads "<path>: <the system's error text>". errorText(e) gives the cause alone.
//
// One object is used by one thread at a time; different objects (also for the same target)
// may be used at once: each has its own temporary file, and the last commit wins.
//
// Test hook: when the environment variable VORNHALT_TEST_KILL_WRITE holds a number N, the
// process kills itself with SIGKILL once N bytes have gone to result files (a run killed in
// the middle of writing).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

class ResultFile {
 public:
  using Error = std::ios_base::failure;

  explicit ResultFile(const std::string& path);
  ~ResultFile();
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  std::ostream& stream();
  // Writes out the buffer and makes the content the target's. Throws Error when anything
  // failed since the object was built (a write error such as ENOSPC or EPIPE included).
  void commit();
  // Writes out the buffer (the content stays in the temporary file until commit()). Throws
  // Error when a write failed. For a child process that writes the file its parent commits.
  void flush();

  // The path as given.
  const std::string& path() const { return path_; }
  // True when the target is written in place (device, pipe, descriptor name).
  bool inPlace() const;

  // Builds the file, lets `body` write it and commits.
  static void write(const std::string& path, const std::function<void(std::ostream&)>& body);

  // True when both paths name the same existing regular file (after following links).
  static bool sameFile(const std::string& a, const std::string& b);

  // The cause of a failure: the system's error text for a std::system_error, what() else.
  static std::string errorText(const std::exception& e);
  // Reports a result file that could not be written: one plain line on standard output,
  // "Could not write the <kind> file <path>: <cause>" (kind e.g. "solution", "statistics").
  static void reportFailure(const char* kind, const std::string& path, const std::exception& cause);

 private:
  struct State;
  std::string path_;
  std::unique_ptr<State> state_;
};
