// Runs a program in a child process and collects its exit status, standard output and standard
// error: for tests that check what a program prints and how it ends (a crash report, the
// command line).
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace childprocess {

struct Result {
  int status;  // exit status, -1 when the program did not exit normally
  std::string out;
  std::string err;
};

inline std::string readAll(int fd)
{
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// Runs `program` with the arguments `argv` (argv[0] included). `inChild` runs in the child just
// before the program starts (e.g. to set its environment). With `stdoutToFile` standard output
// goes to a temporary file instead of a pipe, for programs that behave differently then.
// Standard output and standard error are read as they come, so either may be of any length.
inline Result run(const std::string& program, const std::vector<std::string>& argv,
                  const std::function<void()>& inChild = {}, bool stdoutToFile = false)
{
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe failed"};
  char fileName[] = "/tmp/vornhalt-child-XXXXXX";
  const int file = stdoutToFile ? mkstemp(fileName) : -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(stdoutToFile ? file : out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    if (inChild) inChild();
    execv(program.c_str(), args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Both pipes at once: a program that fills one while the other is read would wait forever.
  std::string outText;
  std::string errText;
  pollfd ends[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outText, &errText};
  int open = 2;
  while (open > 0) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(ends[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (!(n < 0 && errno == EINTR)) {
        close(ends[i].fd);
        ends[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& end : ends) {
    if (end.fd >= 0) close(end.fd);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (stdoutToFile) {
    lseek(file, 0, SEEK_SET);
    outText = readAll(file);
    unlink(fileName);
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, outText, errText};
}

}  // namespace childprocess
