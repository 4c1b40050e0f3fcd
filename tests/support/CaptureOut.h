// Standard output captured for the life of the object (runs that print their course).
#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

namespace vtest {

class CaptureOut {
 public:
  CaptureOut() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CaptureOut() { std::cout.rdbuf(old_); }
  CaptureOut(const CaptureOut&) = delete;
  CaptureOut& operator=(const CaptureOut&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

}  // namespace vtest
