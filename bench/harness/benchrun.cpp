// benchrun: times whole processes, several runs after a warm-up, with the
// kernel's own accounting (wait4), and pairs a command against a second one.
//   benchrun [-n RUNS] [--warmup N] [--vs 'COMMAND B'] -- COMMAND A ...
// Prints one line: label-free figures as key=value pairs, for bench/run.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double wall = 0;
  long peakKb = 0;
  int status = 0;
};

Sample runOnce(const std::vector<std::string>& cmd) {
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "benchrun: cannot start %s\n", argv[0]);
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Sample s;
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.peakKb = ru.ru_maxrss;
  s.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return s;
}

std::vector<std::string> split(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

struct Stats {
  double min, median, max;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double med = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), med, v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  std::string vs;
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--warmup" && i + 1 < argc) warmup = std::max(0, std::atoi(argv[++i]));
    else if (a == "--vs" && i + 1 < argc) vs = argv[++i];
    else if (a == "--") { ++i; break; }
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: benchrun [-n RUNS] [--warmup N] [--vs 'COMMAND B'] -- COMMAND ...\n");
    return 2;
  }
  const std::vector<std::string> a(argv + i, argv + argc);
  const std::vector<std::string> b = split(vs);
  for (int w = 0; w < warmup; ++w) {
    runOnce(a);
    if (!b.empty()) runOnce(b);
  }
  std::vector<double> ta, tb, ratio;
  long peakA = 0, peakB = 0;
  int badStatus = 0;
  for (int r = 0; r < runs; ++r) {
    Sample sa = runOnce(a);
    ta.push_back(sa.wall);
    peakA = std::max(peakA, sa.peakKb);
    badStatus |= sa.status;
    if (!b.empty()) {
      Sample sb = runOnce(b);
      tb.push_back(sb.wall);
      peakB = std::max(peakB, sb.peakKb);
      ratio.push_back(sa.wall / sb.wall);
    }
  }
  const Stats sa = stats(ta);
  std::printf("runs=%d median=%.6f min=%.6f max=%.6f peak_kb=%ld status=%d", runs, sa.median, sa.min, sa.max, peakA,
              badStatus);
  if (!b.empty()) {
    const Stats sb = stats(tb), sr = stats(ratio);
    std::printf(" vs_median=%.6f vs_min=%.6f vs_max=%.6f vs_peak_kb=%ld ratio_median=%.4f ratio_min=%.4f ratio_max=%.4f",
                sb.median, sb.min, sb.max, peakB, sr.median, sr.min, sr.max);
  }
  std::printf("\n");
  return 0;
}
