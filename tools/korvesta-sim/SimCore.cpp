// korvesta-sim: serves Korvesta's side of the pipe exchange. It publishes its
// pipe in the local-service file, answers value requests ("SYNC") for
// "DBPATH" and "TAXH", records every other request as one JSON line, and
// serves clients one after another until it is told to stop, when it removes
// the service file and the pipe.
//
//   korvesta-sim --dbpath DIR --taxh 19 [--record FILE] [--service-name NAME]
//                [--delay-ms N] [--trickle-ms N] [--truncate] [--never-answer]
//                [--hang-up] [--oversize]
//
// The last options make a misbehaving server for tests: --trickle-ms sends
// each answer one byte every N ms, --hang-up takes (and records) a request
// and closes without answering.
#include "tools/korvesta-sim/SimCore.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

#include "ipc/IPCClient.h"
#include "ipc/MessageData.h"
#include "ipc/PipeTransport.h"
#include "util/CodePage.h"

namespace kv::sim {
namespace {

// Little-endian: b[0] is the lowest byte. For example, 05 00 00 00 00 00 00 00 gives 5.
int64_t Int64Of(const unsigned char* b) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return static_cast<int64_t>(v);
}

std::string JsonText(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::filesystem::path FsPath(const std::string& osPath) {
  // Going through std::u8string makes the bytes be read as UTF-8, not in the narrow locale
  // encoding.
  return std::filesystem::path(std::u8string(osPath.begin(), osPath.end()));
}

// The data as Korvesta reads it: the import document (index 11) is UTF-8
// text carried byte for byte through the code page, any other data is text.
void Record(const TOptions& options, const std::u16string& command, int32_t index,
            const std::u16string& data) {
  const std::string text = index == 11 ? WideToAnsi(data) : Utf16ToUtf8(data);
  const std::string line = "{\"command\":" + JsonText(Utf16ToUtf8(command)) +
                           ",\"index\":" + std::to_string(index) + ",\"data\":" + JsonText(text) +
                           "}\n";
  if (options.RecordFile.empty()) {
    // Flushed per line, so a reader of standard output sees each request as soon as it is taken.
    std::cout << line << std::flush;
    return;
  }
  // Opened per request in append mode; lines from earlier requests and runs are kept.
  std::ofstream out(FsPath(options.RecordFile), std::ios::binary | std::ios::app);
  out << line;
}

// False when the server is told to stop.
bool Answer(ISimConnection& connection, const TOptions& options, IMessageData& request) {
  TStreamStorage& values = request.Data();
  const std::u16string command = values.ReadWideString(u"COMMAND");
  std::string raw;
  int32_t index = 0;
  if (values.ReadValueBytes(u"INDEX", raw) && raw.size() == 4)
    for (int i = 3; i >= 0; --i) index = (index << 8) | static_cast<unsigned char>(raw[i]);
  // A single non-zero byte marks a query that wants a value.
  const bool sync = values.ReadValueBytes(u"SYNC", raw) && raw.size() == 1 && raw[0] != 0;
  const std::u16string data = values.ReadWideString(u"DATA");

  TMessageRef answer = TMessageData::Create();
  // Any other query command, and every recorded request, gets an answer with no DATA.
  if (sync) {
    if (command == u"DBPATH") answer->Data().WriteWideString(u"DATA", Utf8ToUtf16(options.DbPath));
    if (command == u"TAXH") answer->Data().WriteWideString(u"DATA", Utf8ToUtf16(options.Taxh));
  } else {
    Record(options, command, index, data);
  }

  // The delay comes before every other behaviour option. A false return from Pause is the stop
  // signal.
  if (options.DelayMs > 0 && !connection.Pause(options.DelayMs)) return false;
  // Precedence of the options: hang-up, then never-answer, truncate and trickle. Oversize changes
  // the bytes that truncate, trickle or the plain write send. Recording has already happened
  // either way.
  if (options.HangUp) {
    connection.HangUp();
    return true;
  }
  // Holds the connection until the client gives up.
  if (options.NeverAnswer) return connection.HoldUntilClosed();
  std::string bytes = MessageToBytes(*answer);
  if (options.Oversize) {
    // A data size no client should believe.
    const int64_t huge = int64_t{1} << 40;
    // Writes 2^40 little-endian over bytes 8 to 15 of the encoded answer.
    for (int i = 0; i < 8; ++i)
      bytes[8 + i] = static_cast<char>(static_cast<uint64_t>(huge) >> (8 * i));
  }
  if (options.Truncate) {
    // Stops in the middle of the frame and hangs up.
    bytes.resize(bytes.size() > 16 ? 16 + (bytes.size() - 16) / 2 : 12);
    connection.Write(bytes);
    connection.HangUp();
    return true;
  }
  if (options.TrickleMs > 0) {
    // One write per byte, each followed by a pause. A failed write ends this answer quietly, and a
    // stop returns false.
    for (char c : bytes) {
      if (!connection.Write(std::string(1, c))) return true;
      if (!connection.Pause(options.TrickleMs)) return false;
    }
    return true;
  }
  connection.Write(bytes);
  return true;
}

// A whole number of milliseconds up to ten minutes.
bool Milliseconds(const std::string& text, int& value) {
  // At most six digits, so stoi cannot overflow; 999999 passes this check but fails the 600000
  // limit.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::stoi(text);
  return value <= 600000;
}

constexpr const char* UsageText =
    "usage: korvesta-sim --dbpath DIR --taxh RATE [--record FILE] [--service-name NAME]\n"
    "                    [--delay-ms N] [--trickle-ms N] [--truncate] [--never-answer]\n"
    "                    [--hang-up] [--oversize]\n"
    "       korvesta-sim --help | --version\n";

bool Usage() {
  std::cerr << UsageText;
  return false;
}

void PrintHelp() {
  std::cout << "korvesta-sim - a stand-in for Korvesta's pipe service, for tests and the demo\n\n"
            << UsageText
            << "\n"
               "  --dbpath DIR         the answer to \"DBPATH\" (the data folder)\n"
               "  --taxh RATE          the answer to \"TAXH\" (default 19)\n"
               "  --record FILE        append every request that is not a query to FILE,\n"
               "                       one JSON line each (default: standard output)\n"
               "  --service-name NAME  the pipe's name in the local-service file\n"
               "                       (default KorvestaExchange)\n"
               "  --delay-ms N         wait N ms before each answer\n"
               "  --trickle-ms N       send each answer one byte every N ms\n"
               "  --truncate           stop in the middle of the answer and hang up\n"
               "  --never-answer       hold the connection without answering\n"
               "  --hang-up            take the request, then close without answering\n"
               "  --oversize           announce an answer far too large to believe\n"
               "  --help               this help\n"
               "  --version            the program's version\n\n"
               "Runs until SIGINT or SIGTERM; then removes the service file and the pipe.\n";
}

}  // namespace

bool ParseOptions(int argc, char** argv, TOptions& options) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument and advances i past it; returns false when the option comes last.
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) return false;
      target = args[++i];
      return true;
    };
    std::string number;
    // Stops parsing at once, leaving later arguments unchecked; Informed makes main exit with 0.
    if (a == "--help" || a == "--version") {
      if (a == "--help")
        PrintHelp();
      else
        std::cout << "korvesta-sim " KV_VERSION "\n";
      options.Informed = true;
      return true;
    } else if (a == "--dbpath") {
      // A repeated option overwrites the earlier value, so the last one wins.
      if (!value(options.DbPath)) return Usage();
    } else if (a == "--taxh") {
      if (!value(options.Taxh)) return Usage();
    } else if (a == "--record") {
      if (!value(options.RecordFile)) return Usage();
    } else if (a == "--service-name") {
      if (!value(options.ServiceName)) return Usage();
    } else if (a == "--delay-ms") {
      if (!value(number) || !Milliseconds(number, options.DelayMs)) return Usage();
    } else if (a == "--trickle-ms") {
      if (!value(number) || !Milliseconds(number, options.TrickleMs)) return Usage();
    } else if (a == "--hang-up") {
      options.HangUp = true;
    } else if (a == "--truncate") {
      options.Truncate = true;
    } else if (a == "--never-answer") {
      options.NeverAnswer = true;
    } else if (a == "--oversize") {
      options.Oversize = true;
    } else {
      return Usage();
    }
  }
  return true;
}

bool UsableServiceName(const std::string& name) {
  // A line break would cut the name short in the service file.
  return !name.empty() && !IsUnsafePipeName(name) &&
         name.find_first_of("\r\n") == std::string::npos;
}

// Written to NAME.tmp and then renamed over the target, so readers see either the old file or the
// complete new one. The content is the name followed by CRLF.
bool PublishServiceFile(const std::string& osPath, const std::string& serviceName) {
  const std::filesystem::path target = FsPath(osPath);
  std::filesystem::path temp = target;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << serviceName << "\r\n";
    if (!out) {
      std::cerr << "korvesta-sim: cannot write the service file " << osPath << "\n";
      return false;
    }
  }
  std::error_code error;
  // rename replaces an existing service file.
  std::filesystem::rename(temp, target, error);
  if (error) {
    std::cerr << "korvesta-sim: cannot rename the service file: " << error.message() << "\n";
    return false;
  }
  return true;
}

void RemoveServiceFile(const std::string& osPath) {
  std::error_code ignored;
  // Errors, a missing file included, are ignored.
  std::filesystem::remove(FsPath(osPath), ignored);
}

// Frame: an 8-byte little-endian ID length, the ID, an 8-byte data size, then the data. It loops
// over requests on one connection. It returns true to move on to the next client and false only on
// a stop.
bool ServeClient(ISimConnection& connection, const TOptions& options) {
  for (;;) {
    unsigned char head[8];
    TRead r = connection.ReadFull(head, 8);
    if (r == TRead::Signal) return false;
    if (r != TRead::Ok) return true;
    const int64_t idLength = Int64Of(head);
    // CloseMarker in the length field ends the connection cleanly.
    if (idLength == CloseMarker) return true;
    // Lengths outside 0..MaxAnswerBytes drop the client before any allocation.
    if (idLength < 0 || idLength > MaxAnswerBytes) return true;
    std::string id(static_cast<size_t>(idLength), '\0');
    // A cut read drops the client; only Signal also stops the server.
    if ((r = connection.ReadFull(id.data(), id.size())) != TRead::Ok) return r != TRead::Signal;
    if ((r = connection.ReadFull(head, 8)) != TRead::Ok) return r != TRead::Signal;
    const int64_t size = Int64Of(head);
    if (size < 0 || size > MaxAnswerBytes) return true;
    TMessageRef request = TMessageData::Create();
    request->SetID(id);
    std::string data(static_cast<size_t>(size), '\0');
    if ((r = connection.ReadFull(data.data(), data.size())) != TRead::Ok) return r != TRead::Signal;
    request->Data().Stream().Write(data);
    // Rewinds so that Answer's reads start at the beginning.
    request->Data().Stream().SetPosition(0);
    if (!Answer(connection, options, *request)) return false;
  }
}

}  // namespace kv::sim
