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

// "0x<hex>" into `out` (at least 20 bytes).
void hexText(unsigned long value, char* out)
{
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value % 16];
    value /= 16;
  } while (value != 0);
  *out++ = '0';
  *out++ = 'x';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
}

// Text built in a fixed buffer and written with write(2): the report runs in a signal handler,
// where stdio and allocation may deadlock (a crash inside malloc holds its lock).
class SafeText {
 public:
  explicit SafeText(int fd) : fd_(fd) {}
  ~SafeText() { flush(); }
  SafeText& operator<<(const char* text)
  {
    for (; *text != '\0'; ++text) put(*text);
    return *this;
  }
  SafeText& operator<<(long value)
  {
    char digits[24];
    int n = 0;
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) put('-');
    while (n > 0) put(digits[--n]);
    return *this;
  }
  SafeText& hex(unsigned long value)
  {
    char text[24];
    hexText(value, text);
    return *this << text;
  }
  void flush()
  {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
  }

 private:
  void put(char c)
  {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = c;
  }
  int fd_;
  char buffer_[1024];
  std::size_t used_ = 0;
};

// A decimal number at `text` (digits only; stops at the first other character).
long decimalAt(const char* text)
{
  long value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
  return value;
}

// "/proc/<pid>/exe" into `out` (at least 32 bytes).
void selfExecutable(char* out)
{
  char digits[16];
  int n = 0;
  long pid = static_cast<long>(getpid());
  do {
    digits[n++] = static_cast<char>('0' + pid % 10);
    pid /= 10;
  } while (pid != 0);
  std::memcpy(out, "/proc/", 6);
  out += 6;
  while (n > 0) *out++ = digits[--n];
  std::memcpy(out, "/exe", 5);
}

// Parses a /proc/self/maps line "start-end perms offset dev inode   path": the numbers and the
// path (points into the line; empty for an anonymous mapping). False when it does not parse.
bool parseMapsLine(char* line, unsigned long& start, unsigned long& end, unsigned long& offset, const char*& path)
{
  auto hexAt = [](char*& p, unsigned long& out) {
    const char* begin = p;
    out = 0;
    for (;; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      else if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
      else break;
      out = out * 16 + static_cast<unsigned long>(digit);
    }
    return p != begin;
  };
  auto skipField = [](char*& p) {
    while (*p == ' ') ++p;
    while (*p != '\0' && *p != ' ') ++p;
  };
  char* p = line;
  if (!hexAt(p, start) || *p++ != '-' || !hexAt(p, end)) return false;
  skipField(p);  // permissions
  while (*p == ' ') ++p;
  if (!hexAt(p, offset)) return false;
  skipField(p);  // device
  skipField(p);  // inode
  while (*p == ' ') ++p;
  path = p;
  return true;
}

// Reads /proc/self/maps into `buffer` (cut at its size), NUL-terminated; false when it cannot.
bool readMaps(char* buffer, std::size_t size)
{
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t total = 0;
  while (total + 1 < size) {
    const ssize_t n = read(fd, buffer + total, size - 1 - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  close(fd);
  buffer[total] = '\0';
  return true;
}

// Runs "/usr/bin/addr2line -Cfe <file> -i 0x<address>" with its standard output on a pipe and
// reads what it prints. Returns the number of bytes read, or -1 when the tool could not be run.
long runAddr2line(const char* file, unsigned long address, char* out, std::size_t outLen)
{
  char addressText[32];
  hexText(address, addressText);
  char* const argv[] = {const_cast<char*>("addr2line"), const_cast<char*>("-Cfe"), const_cast<char*>(file),
                        const_cast<char*>("-i"), addressText, nullptr};
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // The system call, not glibc's fork: that takes every allocator lock for the child's sake,
  // and a crash inside the allocator holds one of them, so it would wait forever. (vfork
  // avoids the locks too, but its child runs on the parent's memory, which the sanitizers'
  // bookkeeping does not survive.) The child only redirects its descriptors and execs.
  pid_t child = static_cast<pid_t>(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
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
  *lineOut = colon != nullptr ? static_cast<int>(decimalAt(colon + 1)) : 0;
  return 0;
}

namespace {
// The maps text, kept static: the report must not allocate.
char mapsText[1 << 18];
}  // namespace

void __get_address_map(unsigned long address, char* fileOut, unsigned long fileLen, char* functionOut,
                       unsigned long functionLen, int* lineOut)
{
  if (!readMaps(mapsText, sizeof mapsText)) return;
  char path[kText] = "";
  unsigned long start = 0, offset = 0;
  bool found = false;
  for (char* line = mapsText; *line != '\0' && !found;) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next = '\0';
    unsigned long s = 0, e = 0, o = 0;
    const char* file = nullptr;
    if (parseMapsLine(line, s, e, o, file) && address >= s && address < e) {
      if (file[0] != '/') break;  // anonymous mapping: no file to ask
      copyCut(path, sizeof path, file, std::strlen(file));
      start = s;
      offset = o;
      found = true;
    }
    if (next == nullptr) break;
    *next = '\n';
    line = next + 1;
  }
  if (!found) return;
  // The file's load address is the start of its mapping at file offset 0; an address relative
  // to it is what addr2line expects for position-independent files. Without such a mapping,
  // fall back to the segment's own start and file offset.
  unsigned long base = start - offset;
  for (char* line = mapsText; *line != '\0';) {
    char* next = std::strchr(line, '\n');
    if (next != nullptr) *next = '\0';
    unsigned long s = 0, e = 0, o = 0;
    const char* file = nullptr;
    if (parseMapsLine(line, s, e, o, file) && o == 0 && std::strcmp(file, path) == 0) {
      base = s;
      break;
    }
    if (next == nullptr) break;
    line = next + 1;
  }
  // The program's own file may have been replaced since it started (its map line then ends in
  // " (deleted)"); /proc/<pid>/exe still reaches the file that runs.
  char self[kText];
  ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength > 0) {
    self[selfLength] = '\0';
    if (std::strcmp(self, path) == 0) selfExecutable(path);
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
  SafeText out(STDERR_FILENO);
  if (count <= 0) {
    out << "\nInvalid stacktrace\n";
    return;
  }
  out << "\nStacktrace:\n";
  out.flush();
  char executable[64];
  selfExecutable(executable);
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
      out << "In " << frame->file << "\n";
      copyCut(lastFile, sizeof lastFile, frame->file, std::strlen(frame->file));
    }
    if (std::strcmp(frame->function, "??") == 0) {
      out << "(" << tid << ")  ?? [";
      out.hex(reinterpret_cast<unsigned long>(frames[i])) << "]: " << static_cast<long>(frame->line) << "\n";
    } else {
      out << "(" << tid << ")  " << frame->function << ": " << static_cast<long>(frame->line) << "\n";
    }
    out.flush();
  }
}

void __handler_signal(int sig)
{
  TempFiles::removeAll();
  runCleanup();
  {
    // sigdescr_np reads a constant table (strsignal may allocate or use the locale).
    const char* description = sigdescr_np(sig);
    SafeText(STDERR_FILENO) << "\nCaught signal:(" << stacktrace::gettid() << ") "
                            << (description != nullptr ? description : "Unknown signal") << "\n";
  }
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
  // The first backtrace() loads libgcc (dlopen, malloc): done here, not in a handler.
  void* warm[1];
  backtrace(warm, 1);
}
