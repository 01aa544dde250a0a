#pragma once
// Standard output and standard error of the command line: written line by line
// as each line is complete, and a failed write ends the program at once.
#include <streambuf>
#include <string>
#include <string_view>

namespace orv::cli {

// Exit code of a program that stops on an internal failure, among them a failed
// write to standard output or standard error.
inline constexpr int internal_failure_exit_code = 101;

class FdLineBuffer : public std::streambuf {
 public:
  // `name` is how a failure notice names the stream ("standard output");
  // nothing is said when the failing stream is standard error itself.
  FdLineBuffer(int fd, const char* name);
  ~FdLineBuffer() override;
  FdLineBuffer(const FdLineBuffer&) = delete;
  FdLineBuffer& operator=(const FdLineBuffer&) = delete;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  void write_complete_lines();
  void write_all(std::string_view bytes);
  [[noreturn]] void fail(int error);

  int fd_;
  const char* name_;
  std::string pending_;
};

// Process rules of the programs: SIGPIPE ignored (a closed pipe is a failed
// write, not death by signal); a closed standard descriptor is held by a
// read-only /dev/null so that no file opened later takes its number and writes
// to it fail; the soft open-file limit raised to the hard limit.
void prepare_process();

}  // namespace orv::cli
