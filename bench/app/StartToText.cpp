// Time from process start to the page text shown: pdf_drop on a one-page
// sample against a minimal Qt program showing the same text in a QTextEdit.
// Both run on the offscreen platform and end right after the text is shown.
// "ratio" is the median of pdf_drop over the median of the yardstick (goal:
// at most 1.5).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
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

// Runs the program to its end with output discarded; returns seconds.
double RunTimed(std::vector<std::string> args) {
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
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
  return std::chrono::duration<double>(end - start).count();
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
    std::vector<double> tool, yardstick;
    for (int i = 0; i < 15; ++i) {
      tool.push_back(RunTimed(PdfDropRun()));
      yardstick.push_back(RunTimed(YardstickRun()));
    }
    state.counters["pdf_drop_ms"] = Median(tool) * 1000;
    state.counters["qtextedit_ms"] = Median(yardstick) * 1000;
    state.counters["ratio"] = Median(tool) / Median(yardstick);
  }
}

BENCHMARK(BM_PdfDropStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QTextEditStartToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_StartToTextRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
