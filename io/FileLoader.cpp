// FileLoader::readFile: open, recognise the SteinLib signature, hand over to the STP reader.
//
// The input may be a pipe or another stream that cannot seek (`vornhalt /dev/stdin < x.stp`,
// `vornhalt <(zcat x.stp.gz)`): the bytes read to find the signature are kept and served again
// before the rest of the stream, so nothing is read twice from the file itself. A UTF-8
// byte-order mark at the start is skipped. Lines before the signature obey the reader's line
// limit, so a file without line breaks (/dev/zero) is refused instead of read into memory.
#include "io/FileLoader.h"

#include <fstream>
#include <streambuf>

#include "io/FileFormatException.h"
#include "io/STPLoader.h"
#include "utility/InputFile.h"
#include "utility/Log.h"

namespace {

// A stream buffer that serves `prefix` first, then the rest of `source`.
class PrefixedBuffer : public std::streambuf {
 public:
  PrefixedBuffer(std::string prefix, std::streambuf* source) : prefix_(std::move(prefix)), source_(source)
  {
    setg(prefix_.data(), prefix_.data(), prefix_.data() + prefix_.size());
  }

 protected:
  int_type underflow() override
  {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::streamsize n = source_->sgetn(chunk_, sizeof chunk_);
    if (n <= 0) return traits_type::eof();
    setg(chunk_, chunk_, chunk_ + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string prefix_;
  std::streambuf* source_;
  char chunk_[1 << 16];
};

}  // namespace

STPInstance FileLoader::readFile(const std::string& path) {
  std::ifstream in;
  if (!openInputFile(in, path, std::ios::in | std::ios::binary)) {
    throw FileFormatException("Error opening input file", path, 0);
  }
  std::streambuf* source = in.rdbuf();

  // The bytes read so far; a byte-order mark is dropped from them.
  std::string consumed;
  auto nextLine = [&](std::string& line) {
    line.clear();
    for (;;) {
      const auto c = source->sbumpc();
      if (c == std::char_traits<char>::eof()) return !line.empty();
      consumed.push_back(static_cast<char>(c));
      if (c == '\n') return true;
      line.push_back(static_cast<char>(c));
      if (line.size() > STPLoader::maxLineLength) return true;
    }
  };

  static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  // The first line the reader does not skip (empty, comment and carriage-return lines; the
  // reader skips the same ones) must start with the signature.
  std::string line;
  int lineNumber = 0;
  bool found = false;
  bool atEnd = false;
  while (!atEnd) {
    atEnd = !nextLine(line);
    if (atEnd && line.empty()) break;
    ++lineNumber;
    if (lineNumber == 1 && line.compare(0, 3, kByteOrderMark) == 0) {
      line.erase(0, 3);
      consumed.erase(0, 3);
    }
    if (line.size() > STPLoader::maxLineLength) throw FileFormatException("Line too long", path, lineNumber);
    if (line.empty() || line[0] == '#' || line[0] == '\r') continue;
    found = true;
    break;
  }
  if (!found || (line.compare(0, 8, "33D32945") != 0 && line.compare(0, 8, "33d32945") != 0)) {
    throw FileFormatException("Unknown File Signature", path, found ? lineNumber : lineNumber + 1);
  }
  LOG(Info) << "Detected SteinLib STP File" << std::endl;

  PrefixedBuffer prefixed(std::move(consumed), source);
  std::istream stream(&prefixed);
  return STPLoader::readFile(stream, path);
}
