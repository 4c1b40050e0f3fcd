// Crash handler with symbolised stack traces.
#include "utility/stacktrace.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "utility/OutOfMemory.h"
#include "utility/TempFiles.h"

namespace {

constexpr int kCrashStatus = 6;
constexpr int kMaxFrames = 256;
constexpr std::size_t kText = 1024;

std::atomic<void (*)()> crashCleanup{nullptr};

// The instruction that raised the fatal signal: its frame is not a return address.
std::atomic<unsigned long> faultingInstruction{0};

void runCleanup()
{
  if (void (*cleanup)() = crashCleanup.load()) cleanup();
}

void copyCut(char* out, unsigned long outLen, const char* text, std::size_t textLen)
{
  if (outLen == 0) return;
  std::size_t n = textLen < outLen - 1 ? textLen : outLen - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Runs "/usr/bin/addr2line -Cfe <file> -i 0x<address>" with its standard output on a pipe and
// reads what it prints. Returns the number of bytes read, or -1 when the tool could not be run.
long runAddr2line(const char* file, unsigned long address, char* out, std::size_t outLen)
{
  char addressText[32];
  std::snprintf(addressText, sizeof addressText, "0x%lx", address);
  char* const argv[] = {const_cast<char*>("addr2line"), const_cast<char*>("-Cfe"), const_cast<char*>(file),
                        const_cast<char*>("-i"), addressText, nullptr};
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  if (child == 0) {
    dup2(fds[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv("/usr/bin/addr2line", argv);
    _exit(127);
  }
  close(fds[1]);
  std::size_t total = 0;
  while (total + 1 < outLen) {
    ssize_t n = read(fds[0], out + total, outLen - 1 - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  out[total] = '\0';
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return -1;
  return static_cast<long>(total);
}

}  // namespace

namespace stacktrace {

long gettid() { return static_cast<long>(syscall(SYS_gettid)); }

void setCrashCleanup(void (*cleanup)()) { crashCleanup.store(cleanup); }

void runCrashCleanup() { runCleanup(); }

}  // namespace stacktrace

int __get_source_line(unsigned long address, char const* file, char* fileOut, unsigned long fileLen,
                      char* functionOut, unsigned long functionLen, int* lineOut)
{
  char output[2 * kText];
  if (runAddr2line(file, address, output, sizeof output) < 0) return 1;
  // First line: function name; second line: "file:line".
  char* end1 = std::strchr(output, '\n');
  if (end1 == nullptr) return 2;
  *end1 = '\0';
  char* second = end1 + 1;
  char* end2 = std::strchr(second, '\n');
  if (end2 != nullptr) *end2 = '\0';
  if (output[0] == '?' || second[0] == '?' || second[0] == '\0') return 2;
  copyCut(functionOut, functionLen, output, std::strlen(output));
  char* colon = std::strchr(second, ':');
  std::size_t fileChars = colon != nullptr ? static_cast<std::size_t>(colon - second) : std::strlen(second);
  if (fileChars == 0)
    copyCut(fileOut, fileLen, "??", 2);
  else
    copyCut(fileOut, fileLen, second, fileChars);
  *lineOut = colon != nullptr ? std::atoi(colon + 1) : 0;
  return 0;
}

void __get_address_map(unsigned long address, char* fileOut, unsigned long fileLen, char* functionOut,
                       unsigned long functionLen, int* lineOut)
{
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[kText + 256];
  char path[kText] = "";
  unsigned long start = 0, end = 0, offset = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, maps) != nullptr && line[0] != '\n') {
    unsigned long s = 0, e = 0, o = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %*s %lx %*s %*s %n", &s, &e, &o, &pathAt) < 3) continue;
    if (address < s || address >= e) continue;
    std::size_t len = std::strlen(line + pathAt);
    if (len > 0 && line[pathAt + len - 1] == '\n') --len;
    if (len == 0 || line[pathAt] != '/') break;  // anonymous mapping: no file to ask
    copyCut(path, sizeof path, line + pathAt, len);
    start = s;
    end = e;
    offset = o;
    found = true;
    break;
  }
  if (!found) {
    std::fclose(maps);
    return;
  }
  // The file's load address is the start of its mapping at file offset 0; an address relative
  // to it is what addr2line expects for position-independent files. Without such a mapping,
  // fall back to the segment's own start and file offset.
  unsigned long base = start - offset;
  std::rewind(maps);
  while (std::fgets(line, sizeof line, maps) != nullptr && line[0] != '\n') {
    unsigned long s = 0, e = 0, o = 0;
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %*s %lx %*s %*s %n", &s, &e, &o, &pathAt) < 3) continue;
    std::size_t len = std::strlen(line + pathAt);
    if (len > 0 && line[pathAt + len - 1] == '\n') --len;
    if (o == 0 && len == std::strlen(path) && std::strncmp(line + pathAt, path, len) == 0) {
      base = s;
      break;
    }
  }
  std::fclose(maps);
  (void)end;
  // The program's own file may have been replaced since it started (its map line then ends in
  // " (deleted)"); /proc/<pid>/exe still reaches the file that runs.
  char self[kText];
  ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength > 0) {
    self[selfLength] = '\0';
    if (std::strcmp(self, path) == 0) std::snprintf(path, sizeof path, "/proc/%d/exe", static_cast<int>(getpid()));
  }
  __get_source_line(address - base, path, fileOut, fileLen, functionOut, functionLen, lineOut);
}

namespace {

// A position-independent executable (ELF type ET_DYN) is loaded at a random address, so
// addr2line never knows a run-time address of it directly.
bool executableIsPositionIndependent(const char* path)
{
  int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  unsigned char header[18];
  ssize_t n = read(fd, header, sizeof header);
  close(fd);
  return n == static_cast<ssize_t>(sizeof header) && std::memcmp(header, "\177ELF", 4) == 0 && header[16] == 3 &&
         header[17] == 0;
}

// Frames already resolved in this trace: deep recursions repeat one return address many times.
struct ResolvedFrame {
  unsigned long address;
  char file[kText];
  char function[kText];
  int line;
};
ResolvedFrame resolved[kMaxFrames];
int resolvedCount = 0;

}  // namespace

void __trace()
{
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  if (count <= 0) {
    std::fprintf(stderr, "\nInvalid stacktrace\n");
    return;
  }
  std::fprintf(stderr, "\nStacktrace:\n");
  char executable[64];
  std::snprintf(executable, sizeof executable, "/proc/%d/exe", static_cast<int>(getpid()));
  struct stat info;
  if (stat(executable, &info) != 0) return;
  const bool askExecutable = !executableIsPositionIndependent(executable);

  const long tid = stacktrace::gettid();
  char lastFile[kText] = "";
  resolvedCount = 0;
  for (int i = 0; i < count; ++i) {
    unsigned long address = reinterpret_cast<unsigned long>(frames[i]);
    // A return address points behind the call; one byte back lies inside the call's line.
    if (i > 0 && address > 0 && address != faultingInstruction.load()) --address;
    ResolvedFrame* frame = nullptr;
    for (int k = 0; k < resolvedCount; ++k)
      if (resolved[k].address == address) frame = &resolved[k];
    if (frame == nullptr) {
      frame = &resolved[resolvedCount++];
      frame->address = address;
      std::strcpy(frame->file, "??");
      std::strcpy(frame->function, "??");
      frame->line = 0;
      int status = askExecutable ? __get_source_line(address, executable, frame->file, kText, frame->function,
                                                     kText, &frame->line)
                                 : 2;
      if (status != 0) __get_address_map(address, frame->file, kText, frame->function, kText, &frame->line);
    }
    if (std::strstr(frame->file, "utility/stacktrace") != nullptr) continue;
    if (std::strcmp(frame->file, lastFile) != 0) {
      std::fprintf(stderr, "In %s\n", frame->file);
      copyCut(lastFile, sizeof lastFile, frame->file, std::strlen(frame->file));
    }
    if (std::strcmp(frame->function, "??") == 0)
      std::fprintf(stderr, "(%ld)  ?? [%p]: %d\n", tid, frames[i], frame->line);
    else
      std::fprintf(stderr, "(%ld)  %s: %d\n", tid, frame->function, frame->line);
  }
  std::fflush(stderr);
}

void __handler_signal(int sig)
{
  TempFiles::removeAll();
  runCleanup();
  std::fprintf(stderr, "\nCaught signal:(%ld) %s\n", stacktrace::gettid(), strsignal(sig));
  __trace();
  _exit(kCrashStatus);
}

void __exception_handling()
{
  // Lines printed with printf may still sit in the buffer when standard output is a file.
  std::fflush(stdout);
  TempFiles::removeAll();
  runCleanup();
  std::exception_ptr current = std::current_exception();
  // Memory that ran out in a thread of its own is no crash: status 4 and one line.
  if (current) {
    try {
      std::rethrow_exception(current);
    } catch (std::bad_alloc const&) {
      OutOfMemory::report();
      _exit(OutOfMemory::kExitStatus);
    } catch (...) {
    }
  }
  if (!current) {
    std::fprintf(stderr, "\nCaught unknown unhandled exception.\n");
  } else {
    try {
      std::rethrow_exception(current);
    } catch (std::exception const& e) {
      const char* name = typeid(e).name();
      if (*name == '*') ++name;
      int status = -1;
      char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
      if (status == 0 && demangled != nullptr) {
        std::fprintf(stderr, "\nCaught unhandled exception of type %s\n", demangled);
        std::free(demangled);
      } else {
        std::fprintf(stderr, "\nCaught unhandled exception of type %s: \n", name);
      }
      std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "\nCaught unknown unhandled exception.\n");
    }
  }
  __trace();
  _exit(kCrashStatus);
}

namespace {
// Installed with the context of the signal, to learn the faulting instruction.
void signalWithContext(int sig, siginfo_t*, void* context)
{
#if defined(__x86_64__)
  faultingInstruction.store(
      static_cast<unsigned long>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]));
#else
  (void)context;
#endif
  __handler_signal(sig);
}
}  // namespace

void register_handler()
{
  // A stack overflow leaves no room for the handler on the main thread's stack: it runs on a
  // stack of its own (allocated once, never freed).
  static char* alternate = nullptr;
  if (alternate == nullptr) {
    constexpr std::size_t kAlternateSize = 1 << 18;
    alternate = static_cast<char*>(std::malloc(kAlternateSize));
    if (alternate != nullptr) {
      stack_t stack;
      stack.ss_sp = alternate;
      stack.ss_size = kAlternateSize;
      stack.ss_flags = 0;
      sigaltstack(&stack, nullptr);
    }
  }
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGILL}) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = signalWithContext;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
  std::set_terminate(__exception_handling);
}
