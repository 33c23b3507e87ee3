// The reader process on Windows: CreateProcess with the frames on an
// inherited anonymous pipe (its handle value passed as --pipe), inside a job
// object that holds the memory limit (JOB_OBJECT_LIMIT_PROCESS_MEMORY), lets
// no further process start (one active process) and kills the reader when
// the job's last handle closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so a
// caller that dies takes its reader with it. Not built until the window is
// cross-built: the Windows build has no poppler yet.

#include "pdf/ReaderProcess.h"

#include <windows.h>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "util/CodePage.h"

namespace kv {
namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

// One argument as CommandLineToArgvW reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

struct TReaderProcess::TImpl {
  HANDLE Process = nullptr;
  HANDLE Job = nullptr;
  HANDLE Pipe = nullptr;
  DWORD Pid = 0;
  bool Collected = false;
  TReaderEnd End;

  void CloseAll() {
    for (HANDLE* h : {&Process, &Job, &Pipe})
      if (*h) {
        CloseHandle(*h);
        *h = nullptr;
      }
  }
};

TReaderProcess::TReaderProcess() : Impl(std::make_unique<TImpl>()) {}

TReaderProcess::~TReaderProcess() {
  Kill();
}

bool TReaderProcess::Start(const std::string& program, const std::vector<std::string>& args,
                           std::string& error, const std::string& inputPath) {
  Kill();
  *Impl = TImpl();
  if (!inputPath.empty()) {
    // XML files are parsed in process on Windows.
    error = "keine Eingabe an den Leseprozess unter Windows";
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) {
    error = "CreatePipe " + std::to_string(GetLastError());
    return false;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  Impl->Pipe = readEnd;

  Impl->Job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
  limits.BasicLimitInformation.ActiveProcessLimit = 1;
  long long mib = 1024;
  if (const char* text = std::getenv("PDFKONV_MEMORY_LIMIT"))
    std::from_chars(text, text + std::strlen(text), mib);
  if (mib > 0) {
    limits.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    limits.ProcessMemoryLimit = static_cast<SIZE_T>(mib) << 20;
  }
  if (!Impl->Job || !SetInformationJobObject(Impl->Job, JobObjectExtendedLimitInformation, &limits,
                                             sizeof limits)) {
    error = "job object " + std::to_string(GetLastError());
    CloseHandle(writeEnd);
    Impl->CloseAll();
    return false;
  }

  std::wstring line;
  AppendQuoted(line, Wide(program));
  line += L" --pipe " + std::to_wstring(reinterpret_cast<uintptr_t>(writeEnd));
  for (const std::string& arg : args) {
    line += L' ';
    AppendQuoted(line, Wide(arg));
  }
  // Only the pipe's handle is inherited.
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributeBytes(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd,
                            sizeof writeEnd, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so nothing runs outside it.
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                     CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                     nullptr, &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(attributes);
  CloseHandle(writeEnd);
  if (!started) {
    error = "CreateProcess " + std::to_string(GetLastError());
    Impl->CloseAll();
    return false;
  }
  if (!AssignProcessToJobObject(Impl->Job, info.hProcess)) {
    error = "AssignProcessToJobObject " + std::to_string(GetLastError());
    TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    Impl->CloseAll();
    return false;
  }
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  Impl->Process = info.hProcess;
  Impl->Pid = info.dwProcessId;
  return true;
}

long TReaderProcess::Read(char* buffer, size_t size, int timeoutMs) {
  if (!Impl->Pipe) return 0;
  // Anonymous pipes have no overlapped reads: look, then read what is there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(Impl->Pipe, nullptr, 0, nullptr, &available, nullptr)) return 0;
    if (available > 0) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(size < available ? size : available);
      if (!ReadFile(Impl->Pipe, buffer, want, &n, nullptr)) return 0;
      return static_cast<long>(n);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

long long TReaderProcess::ResidentBytes() {
  // The job object holds the memory limit itself.
  return 0;
}

void TReaderProcess::Kill() {
  if (Impl->Process && !Impl->Collected) {
    TerminateJobObject(Impl->Job, 9);
    WaitForSingleObject(Impl->Process, INFINITE);
    Impl->Collected = true;
    Impl->End.Signalled = true;
    Impl->End.Signal = 9;
  }
  Impl->CloseAll();
}

void TReaderProcess::Terminate() {
  if (Impl->Process && !Impl->Collected) TerminateJobObject(Impl->Job, 9);
}

TReaderEnd TReaderProcess::Wait() {
  if (Impl->Process && !Impl->Collected) {
    if (WaitForSingleObject(Impl->Process, 200) != WAIT_OBJECT_0) {
      Kill();
      return Impl->End;
    }
    DWORD code = 0;
    GetExitCodeProcess(Impl->Process, &code);
    Impl->Collected = true;
    // A crash ends a Windows process with its exception code (0xC...).
    Impl->End.Exited = (code & 0xC0000000u) != 0xC0000000u;
    Impl->End.ExitCode = static_cast<int>(code);
    Impl->End.Signalled = !Impl->End.Exited;
  }
  Impl->CloseAll();
  return Impl->End;
}

bool TReaderProcess::Running() const {
  return Impl->Process && !Impl->Collected;
}

long TReaderProcess::Id() const {
  return Running() ? static_cast<long>(Impl->Pid) : 0;
}

long CurrentProcessId() {
  return static_cast<long>(GetCurrentProcessId());
}

std::string ReaderProgramPath() {
  if (const char* path = std::getenv("PDFKONV_READER"); path && *path) return path;
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string folder(self, self + n);
  folder.erase(folder.find_last_of(u"\\/") + 1);
  // Installed beside the programs on Windows: there is no libexec.
  return Utf16ToUtf8(folder) + ReaderProgramName + ".exe";
}

}  // namespace kv
