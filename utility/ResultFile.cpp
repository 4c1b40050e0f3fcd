#include "utility/ResultFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <streambuf>
#include <system_error>

#include "utility/TempFiles.h"

namespace {

ResultFile::Error failure(const std::string& path, int error)
{
  return ResultFile::Error(path, std::error_code(error, std::generic_category()));
}

std::string folderOf(const std::string& path)
{
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool startsWith(const std::string& text, const char* prefix)
{
  return text.rfind(prefix, 0) == 0;
}

// Mode of a newly created file under the process's umask.
mode_t newFileMode()
{
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// Bytes after which the test hook kills the process; negative: never.
long long killAfterBytes()
{
  static const long long limit = [] {
    const char* text = std::getenv("VORNHALT_TEST_KILL_WRITE");
    return text != nullptr && *text != '\0' ? std::atoll(text) : -1LL;
  }();
  return limit;
}
std::atomic<long long> bytesWritten{0};

// The descriptor a name of the process's own descriptors stands for, or -1.
int descriptorName(const std::string& path)
{
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (startsWith(path, prefix)) {
      const std::string number = path.substr(std::char_traits<char>::length(prefix));
      if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return -1;
      return std::atoi(number.c_str());
    }
  }
  return -1;
}

// Where a chain of symbolic links ends. `magic` is set when the chain passes through /proc
// (e.g. /dev/stdout), whose links name open descriptors rather than paths.
std::string followLinks(const std::string& path, bool& magic)
{
  std::string current = path;
  for (int depth = 0; depth < 40; ++depth) {
    if (startsWith(current, "/proc/") || startsWith(current, "/dev/fd/")) {
      magic = true;
      return current;
    }
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = readlink(current.c_str(), target.data(), target.size());
    if (length < 0) throw failure(path, errno);
    target.resize(static_cast<std::size_t>(length));
    current = target.front() == '/' ? target : folderOf(current) + "/" + target;
  }
  throw failure(path, ELOOP);
}

// A buffered stream buffer over a descriptor that keeps the first error instead of throwing.
class DescriptorBuffer : public std::streambuf {
 public:
  DescriptorBuffer() : buffer_(new char[kSize]) { setp(buffer_.get(), buffer_.get() + kSize); }

  void attach(int fd) { fd_ = fd; }
  int error() const { return error_; }
  void setError(int error)
  {
    if (error_ == 0) error_ = error;
  }
  // Writes out what is buffered; false on an error.
  bool drain()
  {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kSize);
    if (error_ != 0) return false;
    while (left > 0) {
      const long long limit = killAfterBytes();
      if (limit >= 0 && bytesWritten.load() + static_cast<long long>(left) >= limit) {
        const std::size_t part = static_cast<std::size_t>(std::max(0LL, limit - bytesWritten.load()));
        if (part > 0 && ::write(fd_, data, part) > 0) bytesWritten += static_cast<long long>(part);
        raise(SIGKILL);
      }
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        setError(errno);
        return false;
      }
      if (n == 0) {
        setError(EIO);
        return false;
      }
      bytesWritten += n;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

 protected:
  int_type overflow(int_type c) override
  {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  std::unique_ptr<char[]> buffer_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace

struct ResultFile::State {
  DescriptorBuffer buffer;
  std::ostream out{&buffer};
  int fd = -1;
  bool inPlace = false;
  std::string target;      // where the content goes (links followed)
  std::string temporary;   // empty when written in place
  int slot = -1;
  bool committed = false;
  mode_t mode = 0;
  bool keepOwner = false;  // the replaced file's owner and group (works for the superuser)
  uid_t owner = 0;
  gid_t group = 0;

  void discard()
  {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (!temporary.empty()) ::unlink(temporary.c_str());
    TempFiles::forget(slot);
    slot = -1;
  }
};

ResultFile::ResultFile(const std::string& path) : path_(path), state_(std::make_unique<State>())
{
  State& s = *state_;
  if (path.empty()) throw failure(path, ENOENT);
  bool magic = false;
  s.target = followLinks(path, magic);

  int descriptor = descriptorName(path);
  if (descriptor < 0 && magic) descriptor = descriptorName(s.target);
  struct stat info {};
  const bool exists = stat(s.target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) throw failure(path, EISDIR);

  if (descriptor >= 0 || magic || (exists && !S_ISREG(info.st_mode))) {
    s.inPlace = true;
    std::cout.flush();
    std::fflush(nullptr);
    // A named pipe without a reader is refused (ENXIO) rather than waited for.
    s.fd = descriptor >= 0 ? fcntl(descriptor, F_DUPFD_CLOEXEC, 3)
                           : ::open(s.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (s.fd < 0) throw failure(path, errno);
    if (descriptor < 0) fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) & ~O_NONBLOCK);
    s.buffer.attach(s.fd);
    return;
  }

  s.mode = newFileMode();
  if (exists) {
    if (access(s.target.c_str(), W_OK) != 0) throw failure(path, errno);
    // A file nobody may write stays untouched, also for a superuser whom access() lets pass.
    if ((info.st_mode & 0222) == 0) throw failure(path, EACCES);
    s.mode = info.st_mode & 07777;
    s.owner = info.st_uid;
    s.group = info.st_gid;
    s.keepOwner = true;
  }

  // A short name of our own in the target's folder, created exclusively.
  static thread_local std::mt19937 random(std::random_device{}());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string folder = folderOf(s.target);
  for (int attempt = 0; attempt < 100 && s.fd < 0; ++attempt) {
    std::string name = "/.vh-";
    for (int i = 0; i < 6; ++i) name += letters[random() % (sizeof letters - 1)];
    std::string candidate = folder + name;
    // Registered before it exists, so no way out can leave it behind.
    const int slot = TempFiles::add(candidate);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      s.fd = fd;
      s.slot = slot;
      s.temporary = std::move(candidate);
      break;
    }
    const int error = errno;
    TempFiles::forget(slot);
    if (error != EEXIST) throw failure(path, error);
  }
  if (s.fd < 0) throw failure(path, EEXIST);
  s.buffer.attach(s.fd);
}

ResultFile::~ResultFile()
{
  if (state_ && !state_->committed) state_->discard();
}

std::ostream& ResultFile::stream() { return state_->out; }

bool ResultFile::inPlace() const { return state_->inPlace; }

void ResultFile::commit()
{
  State& s = *state_;
  if (s.committed) return;
  s.out.flush();
  const bool drained = s.buffer.drain();
  if (!drained || s.buffer.error() != 0 || !s.out) {
    const int error = s.buffer.error() != 0 ? s.buffer.error() : EIO;
    s.discard();
    throw failure(path_, error);
  }
  if (!s.inPlace && fchmod(s.fd, s.mode) != 0) {
    const int error = errno;
    s.discard();
    throw failure(path_, error);
  }
  if (!s.inPlace && s.keepOwner) {
    [[maybe_unused]] const int ignored = fchown(s.fd, s.owner, s.group);
  }
  const int fd = s.fd;
  s.fd = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    s.discard();
    throw failure(path_, error);
  }
  if (!s.inPlace && std::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
    const int error = errno;
    s.discard();
    throw failure(path_, error);
  }
  TempFiles::forget(s.slot);
  s.slot = -1;
  s.committed = true;
}

void ResultFile::flush()
{
  State& s = *state_;
  s.out.flush();
  if (!s.buffer.drain() || s.buffer.error() != 0) {
    throw failure(path_, s.buffer.error() != 0 ? s.buffer.error() : EIO);
  }
}

void ResultFile::write(const std::string& path, const std::function<void(std::ostream&)>& body)
{
  ResultFile file(path);
  try {
    body(file.stream());
  } catch (...) {
    // A writer that checks its stream (Boost's JSON writer) fails with its own words; the
    // system's error behind it is the better report.
    if (file.state_->buffer.error() != 0) throw failure(path, file.state_->buffer.error());
    throw;
  }
  file.commit();
}

bool ResultFile::sameFile(const std::string& a, const std::string& b)
{
  struct stat first {}, second {};
  if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
  if (!S_ISREG(first.st_mode) || !S_ISREG(second.st_mode)) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ResultFile::errorText(const std::exception& e)
{
  if (const auto* system = dynamic_cast<const std::system_error*>(&e)) {
    if (system->code().category() != std::iostream_category()) return system->code().message();
  }
  return e.what();
}

void ResultFile::reportFailure(const char* kind, const std::string& path, const std::exception& cause)
{
  // Built whole and written in one piece: other threads may be printing.
  const std::string line = std::string("Could not write the ") + kind + " file " + path + ": " + errorText(cause) + "\n";
  std::cout << line << std::flush;
}
