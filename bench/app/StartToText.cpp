// Time from process start to the page text shown: pdf_drop on a one-page
// sample against a minimal Qt program showing the same text in a QTextEdit.
// Both run on the offscreen platform and end right after the text is shown.
//
// Korvesta is always running when it starts the tool, so the main figure
// ("ratio", goal at most 1.5) is taken with korvesta-sim answering the
// data-folder query. "ratio_no_korvesta" is the start without anyone at the
// pipe: the query then makes three attempts with a pause of 50 ms each by
// design. "cpu_ratio" compares the processor time (user + system), which a
// busy machine distorts less than the wall time; "pdflib_ratio" is the
// yardstick merely linked against poppler's core library over the plain one:
// the share of the start that loading the PDF engine takes before any PDF is
// read.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string Sample = KV_SOURCE_DIR "/samples/bestellformular.pdf";

struct TRunTime {
  double Wall = 0;  // seconds
  double Cpu = 0;   // seconds, user + system
};

// A private work folder for the tool and the simulator, so that the tool
// finds the simulator's pipe there and nothing else's.
struct TWorkFolder {
  fs::path Root;
  TWorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "kv-bench-start.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    Root = pattern;
    fs::create_directory(Root / "tmp");
    fs::permissions(Root / "tmp", fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directory(Root / "data");
  }
  ~TWorkFolder() {
    std::error_code ignored;
    fs::remove_all(Root, ignored);
  }
  std::vector<std::string> Env() const {
    const std::string tmp = (Root / "tmp").string();
    return {"TMPDIR=" + tmp, "XDG_RUNTIME_DIR=" + tmp,
            "KV_COMMON_DOCUMENTS=" + (Root / "docs").string()};
  }
};

std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "KV_QUIT_AFTER_LOAD=1"};
  env.insert(env.end(), extra.begin(), extra.end());
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "QT_QPA_PLATFORM" || name.rfind("KV_", 0) == 0 || name == "TMPDIR" ||
        name == "XDG_RUNTIME_DIR")
      continue;
    env.push_back(entry);
  }
  return env;
}

pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env) {
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

// Runs the program to its end with output discarded.
TRunTime RunMeasured(const std::vector<std::string>& args,
                     const std::vector<std::string>& extraEnv = {}) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = Spawn(args, Environment(extraEnv));
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6;
  };
  return {std::chrono::duration<double>(end - start).count(),
          seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// korvesta-sim answering in the work folder for as long as it lives.
class TKorvesta {
 public:
  explicit TKorvesta(const TWorkFolder& folder) : Folder(folder) {
    Pid = Spawn({KV_KORVESTA_SIM, "--dbpath", (folder.Root / "data").string(), "--taxh", "19"},
                Environment(folder.Env()));
    // Wait until its pipe is published: a start of the tool must then get an
    // answer on its first attempt.
    for (int i = 0; i < 200 && !Published(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!Published()) throw std::runtime_error("korvesta-sim published no pipe");
  }
  ~TKorvesta() {
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
  }
  TKorvesta(const TKorvesta&) = delete;
  TKorvesta& operator=(const TKorvesta&) = delete;

 private:
  bool Published() const {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(Folder.Root / "tmp", ignored))
      if (entry.is_socket(ignored) || entry.is_fifo(ignored)) return true;
    return false;
  }
  const TWorkFolder& Folder;
  pid_t Pid = 0;
};

std::vector<std::string> PdfDropRun() {
  return {KV_PDF_DROP, "2", "x", "x", Sample, "x", "x", "x", "0"};
}

// The same page text as a UTF-8 file for the yardstick.
const std::string& TextFile() {
  static const std::string path = [] {
    std::string file = std::string(KV_BINARY_DIR) + "/bench-start-to-text.txt";
    const std::string command = "pdftotext -layout '" + Sample + "' '" + file + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("pdftotext failed");
    return file;
  }();
  return path;
}

std::vector<std::string> YardstickRun() {
  return {KV_MINIMAL_TEXTEDIT, TextFile()};
}
std::vector<std::string> YardstickWithPdfLibRun() {
  return {KV_MINIMAL_TEXTEDIT_PDFLIB, TextFile()};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_PdfDropStartToText(benchmark::State& state) {
  const TWorkFolder folder;
  const TKorvesta korvesta(folder);
  for (auto _ : state) state.SetIterationTime(RunMeasured(PdfDropRun(), folder.Env()).Wall);
}
void BM_PdfDropStartToTextWithoutKorvesta(benchmark::State& state) {
  const TWorkFolder folder;
  for (auto _ : state) state.SetIterationTime(RunMeasured(PdfDropRun(), folder.Env()).Wall);
}
void BM_QTextEditStartToText(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(RunMeasured(YardstickRun()).Wall);
}

// All programs in turn, so that all see the same machine load.
void BM_StartToTextRatio(benchmark::State& state) {
  const TWorkFolder withFolder, withoutFolder;
  const TKorvesta korvesta(withFolder);
  for (auto _ : state) {
    std::vector<double> tool, toolCpu, alone, yardstick, yardstickCpu, withLib;
    for (int i = 0; i < 15; ++i) {
      const TRunTime a = RunMeasured(PdfDropRun(), withFolder.Env());
      const TRunTime b = RunMeasured(YardstickRun());
      alone.push_back(RunMeasured(PdfDropRun(), withoutFolder.Env()).Wall);
      withLib.push_back(RunMeasured(YardstickWithPdfLibRun()).Wall);
      tool.push_back(a.Wall);
      toolCpu.push_back(a.Cpu);
      yardstick.push_back(b.Wall);
      yardstickCpu.push_back(b.Cpu);
    }
    state.counters["pdf_drop_ms"] = Median(tool) * 1000;
    state.counters["qtextedit_ms"] = Median(yardstick) * 1000;
    state.counters["ratio"] = Median(tool) / Median(yardstick);
    state.counters["cpu_ratio"] = Median(toolCpu) / Median(yardstickCpu);
    state.counters["no_korvesta_ms"] = Median(alone) * 1000;
    state.counters["ratio_no_korvesta"] = Median(alone) / Median(yardstick);
    state.counters["pdflib_ratio"] = Median(withLib) / Median(yardstick);
  }
}

BENCHMARK(BM_PdfDropStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PdfDropStartToTextWithoutKorvesta)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_QTextEditStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToTextRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
