#pragma once
// korvesta-sim's side of the exchange that does not depend on the transport:
// the options, reading requests, the answers and the record of what arrived.
// ServerPosix.cpp and ServerWindows.cpp each bring the connections.

#include <cstddef>
#include <string>

namespace kv::sim {

struct TOptions {
  std::string DbPath;
  std::string Taxh = "19";
  std::string RecordFile;
  std::string ServiceName = "KorvestaExchange";
  int DelayMs = 0;
  int TrickleMs = 0;
  bool HangUp = false;
  bool Truncate = false;
  bool NeverAnswer = false;
  bool Oversize = false;
  // --help or --version answered: nothing to serve.
  bool Informed = false;
};

// Idle bound for one client, so that a stuck client cannot block the others.
inline constexpr int kClientIdleMs = 60000;

enum class TRead { Ok, Eof, Signal, Failed };

// One client's connection as the server sees it.
class ISimConnection {
 public:
  virtual ~ISimConnection() = default;
  // Reads exactly count bytes, waiting at most kClientIdleMs for each piece.
  virtual TRead ReadFull(void* buffer, size_t count) = 0;
  virtual bool Write(const std::string& bytes) = 0;
  // Ends the connection at once; the client sees the pipe broken.
  virtual void HangUp() = 0;
  // Waits; false when the server is told to stop meanwhile.
  virtual bool Pause(int milliseconds) = 0;
  // Reads and drops until the client goes; false when told to stop.
  virtual bool HoldUntilClosed() = 0;
};

// The options from the command line; false (after the usage text on stderr)
// when they are wrong. --help and --version are answered here.
bool ParseOptions(int argc, char** argv, TOptions& options);
// A name usable for the pipe and the service file.
bool UsableServiceName(const std::string& name);
// Writes the local-service file naming the pipe, beside and renamed into
// place so that a reader never sees half of it. The path is in OS form.
bool PublishServiceFile(const std::string& osPath, const std::string& serviceName);
void RemoveServiceFile(const std::string& osPath);
// Serves one client until it closes; false when the server is told to stop.
bool ServeClient(ISimConnection& connection, const TOptions& options);

}  // namespace kv::sim
