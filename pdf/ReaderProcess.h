#pragma once
// The reader program as a child process and the reading end of the pipe it
// writes its frames to. One implementation per platform
// (ReaderProcessPosix.cpp, ReaderProcessWindows.cpp). The process never
// outlives this object: the destructor kills it and collects its end.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// How the reader ended: by itself with an exit code, or killed.
struct TReaderEnd {
  bool Exited = false;
  int ExitCode = 0;
  bool Signalled = false;
  int Signal = 0;
};

class TReaderProcess {
 public:
  TReaderProcess();
  ~TReaderProcess();
  TReaderProcess(const TReaderProcess&) = delete;
  TReaderProcess& operator=(const TReaderProcess&) = delete;

  // Starts the program; its frames arrive through Read. Its standard input
  // is the file `inputPath` (an 8-bit path in the code page; a regular
  // file only, opened here, so the program needs to open nothing), else
  // nothing. False with the reason when it cannot be started.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error,
             const std::string& inputPath = {});
  // Reads what is there: the count of bytes, 0 at the end of the pipe, -1
  // when nothing came within timeoutMs.
  long Read(char* buffer, size_t size, int timeoutMs);
  // The memory the process really uses (resident), or 0 when unknown.
  long long ResidentBytes();
  // Ends the process at once (a kill signal, a job object's end on Windows)
  // and collects it.
  void Kill();
  // Ends the process without collecting it: for a watcher on another thread,
  // which must be done before the owner kills, waits for or starts the
  // process again.
  void Terminate();
  // Waits for the process's end and tells how it ended; after the pipe's end
  // this does not wait long.
  TReaderEnd Wait();
  bool Running() const;
  // The process id, for tests and the window's probe; 0 when none runs.
  long Id() const;
  // Hands the process (or none) over to the other object and takes its.
  void Swap(TReaderProcess& other) noexcept { Impl.swap(other.Impl); }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

// Where the reader program is: the environment variable PDFKONV_READER when
// set, else beside the running program, else in
// <program folder>/../libexec/pdf-konverter/ (installed, and the build tree).
std::string ReaderProgramPath();

long CurrentProcessId();

inline constexpr const char* ReaderProgramName = "pdfkonv-reader";

}  // namespace kv
