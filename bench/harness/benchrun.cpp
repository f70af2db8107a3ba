// benchrun: times whole processes, several runs after a warm-up, with the
// kernel's own accounting (wait4), and pairs a command against others.
//   benchrun [-n RUNS] [--warmup N] [--vs 'COMMAND B']... [--prep 'SHELL LINE']
//            [--inner] -- COMMAND A ...
// Each round runs A, then every B in the order given, so that the ratios A/B
// are taken pair by pair within a round and a drift of the machine's speed
// cancels out. --prep runs a shell line before every run, untimed (to remove
// an output that a program refuses to replace). --inner times the stage that
// the command reports itself: the last "seconds=X" on its standard output
// (a program that must load its input before the part being measured).
// Prints one line of key=value figures for bench/run: median, min, max and
// peak_kb of A; vs_* and ratio_* for the first B, vs2_* and ratio2_* for the
// second, and so on.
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
  double seconds = 0;
  long peakKb = 0;
  int status = 0;
};

// The value of the last "seconds=" in text, or a negative number.
double reportedSeconds(const std::string& text) {
  const auto at = text.rfind("seconds=");
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const double v = std::strtod(text.c_str() + at + 8, &end);
  return end == text.c_str() + at + 8 ? -1 : v;
}

pid_t start(const std::vector<std::string>& cmd, int stdoutFd) {
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int err = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err != 0) {
    std::fprintf(stderr, "benchrun: cannot start %s: %s\n", argv[0], std::strerror(err));
    std::exit(2);
  }
  return pid;
}

Sample runOnce(const std::vector<std::string>& cmd, bool inner) {
  int pipeFd[2] = {-1, -1};
  if (inner && pipe(pipeFd) != 0) {
    std::perror("benchrun: pipe");
    std::exit(2);
  }
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = start(cmd, inner ? pipeFd[1] : -1);
  std::string out;
  if (inner) {
    close(pipeFd[1]);
    char buf[4096];
    for (ssize_t got; (got = read(pipeFd[0], buf, sizeof buf)) > 0;) {
      out.append(buf, static_cast<size_t>(got));
      if (out.size() > (1u << 20)) out.erase(0, out.size() - 4096);  // only the end is needed
    }
    close(pipeFd[0]);
  }
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  Sample s;
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.peakKb = ru.ru_maxrss;
  s.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  if (inner) {
    const double reported = reportedSeconds(out);
    if (reported < 0) {
      std::fprintf(stderr, "benchrun: --inner, but %s printed no seconds=\n", cmd[0].c_str());
      s.status = s.status ? s.status : 99;
    } else {
      s.seconds = reported;
    }
  }
  return s;
}

void prepare(const std::string& line) {
  if (line.empty()) return;
  if (const int rc = std::system(line.c_str()); rc != 0) {
    std::fprintf(stderr, "benchrun: --prep '%s' failed (%d)\n", line.c_str(), rc);
    std::exit(2);
  }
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

struct Series {
  std::vector<std::string> cmd;
  std::vector<double> seconds, ratio;
  long peakKb = 0;
  int status = 0;
  void add(const Sample& s) {
    seconds.push_back(s.seconds);
    peakKb = std::max(peakKb, s.peakKb);
    status |= s.status;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmup = 1;
  bool inner = false;
  std::string prep;
  std::vector<Series> series(1);
  int i = 1;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--warmup" && i + 1 < argc) warmup = std::max(0, std::atoi(argv[++i]));
    else if (a == "--vs" && i + 1 < argc) {
      Series s;
      s.cmd = split(argv[++i]);
      series.push_back(s);
    }
    else if (a == "--prep" && i + 1 < argc) prep = argv[++i];
    else if (a == "--inner") inner = true;
    else if (a == "--") { ++i; break; }
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr,
                 "usage: benchrun [-n RUNS] [--warmup N] [--vs 'COMMAND B']... [--prep 'SHELL LINE'] [--inner]"
                 " -- COMMAND ...\n");
    return 2;
  }
  series[0].cmd.assign(argv + i, argv + argc);
  for (size_t k = 1; k < series.size(); ++k)
    if (series[k].cmd.empty()) {
      std::fprintf(stderr, "benchrun: an empty --vs command\n");
      return 2;
    }
  for (int w = 0; w < warmup; ++w)
    for (const Series& s : series) {
      prepare(prep);
      runOnce(s.cmd, inner);
    }
  for (int r = 0; r < runs; ++r)
    for (Series& s : series) {
      prepare(prep);
      s.add(runOnce(s.cmd, inner));
      if (&s != &series[0]) s.ratio.push_back(series[0].seconds.back() / s.seconds.back());
    }
  const Stats sa = stats(series[0].seconds);
  std::printf("runs=%d median=%.6f min=%.6f max=%.6f peak_kb=%ld status=%d", runs, sa.median, sa.min, sa.max,
              series[0].peakKb, series[0].status);
  for (size_t k = 1; k < series.size(); ++k) {
    const std::string tag = k == 1 ? "" : std::to_string(k);
    const Stats sb = stats(series[k].seconds), sr = stats(series[k].ratio);
    std::printf(" vs%s_median=%.6f vs%s_min=%.6f vs%s_max=%.6f vs%s_peak_kb=%ld vs%s_status=%d ratio%s_median=%.4f"
                " ratio%s_min=%.4f ratio%s_max=%.4f",
                tag.c_str(), sb.median, tag.c_str(), sb.min, tag.c_str(), sb.max, tag.c_str(), series[k].peakKb,
                tag.c_str(), series[k].status, tag.c_str(), sr.median, tag.c_str(), sr.min, tag.c_str(), sr.max);
  }
  std::printf("\n");
  return 0;
}
