// Time from process start to the page text shown: pdf_drop on a one-page
// sample against a minimal Qt program showing the same text in a QTextEdit.
// Both run on the offscreen platform and end right after the text is shown.
// "ratio" is the median of pdf_drop over the median of the yardstick (goal:
// at most 1.5); "cpu_ratio" compares the processor time (user + system) the
// two spend, which a busy machine distorts less than the wall time;
// "pdflibs_ratio" is the same yardstick merely linked against poppler-cpp and
// QPDF over the plain one: the share of the start that loading the PDF
// engine's libraries takes before any PDF is read.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string Sample = KV_SOURCE_DIR "/samples/bestellformular.pdf";

struct TRunTime {
  double Wall = 0;  // seconds
  double Cpu = 0;   // seconds, user + system
};

// Runs the program to its end with output discarded.
TRunTime RunMeasured(std::vector<std::string> args) {
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "KV_QUIT_AFTER_LOAD=1"};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("KV_", 0) != 0) env.push_back(entry);
  }
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + args[0]);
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

double RunTimed(std::vector<std::string> args) {
  return RunMeasured(std::move(args)).Wall;
}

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
std::vector<std::string> YardstickWithPdfLibsRun() {
  return {KV_MINIMAL_TEXTEDIT_PDFLIBS, TextFile()};
}

void Run(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state) state.SetIterationTime(RunTimed(args));
}

void BM_PdfDropStartToText(benchmark::State& state) {
  Run(state, PdfDropRun());
}
void BM_QTextEditStartToText(benchmark::State& state) {
  Run(state, YardstickRun());
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Both programs in turn, so that both see the same machine load.
void BM_StartToTextRatio(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> tool, yardstick, toolCpu, yardstickCpu, withLibs;
    for (int i = 0; i < 15; ++i) {
      const TRunTime a = RunMeasured(PdfDropRun());
      const TRunTime b = RunMeasured(YardstickRun());
      withLibs.push_back(RunMeasured(YardstickWithPdfLibsRun()).Wall);
      tool.push_back(a.Wall);
      toolCpu.push_back(a.Cpu);
      yardstick.push_back(b.Wall);
      yardstickCpu.push_back(b.Cpu);
    }
    state.counters["pdf_drop_ms"] = Median(tool) * 1000;
    state.counters["qtextedit_ms"] = Median(yardstick) * 1000;
    state.counters["ratio"] = Median(tool) / Median(yardstick);
    state.counters["cpu_ratio"] = Median(toolCpu) / Median(yardstickCpu);
    state.counters["pdflibs_ratio"] = Median(withLibs) / Median(yardstick);
  }
}

BENCHMARK(BM_PdfDropStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QTextEditStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToTextRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
