/*
 * Forks, runs a callable in the child and turns what became of it into a ChildEnd. Over a pipe the
 * child first sends its resident memory before the body, then a kind letter with the growth of its
 * peak, then any message. The parent polls, emptying the pipe and comparing the child's memory and
 * the clock with the limits. It either kills the child or, once the child has been reaped, parses
 * the report.
 */
#include "tests/support/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "common/fatal.h"

namespace ct::test {
namespace {

// A field of /proc/<pid>/status in KiB, or -1.
long statusKiB(const std::string& statusFile, const char* field) {
  std::ifstream in(statusFile);
  const size_t n = std::strlen(field);
  // The colon must follow the name directly, so a field that merely begins with the same letters
  // does not match.
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

void writeAll(int fd, const std::string& text) {
  // write may take only part of the text. On an error the rest is dropped, and the parent judges
  // by what arrived.
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void childMain(int fd, const std::function<void()>& body) {
  // The peak is reset so that it measures body alone, not the test before.
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  const long base = statusKiB("/proc/self/status", "VmRSS");
  // Sent before body runs, since the parent needs the base to measure growth while body is still
  // running.
  writeAll(fd, std::to_string(base) + "\n");
  char kind = 'C';
  std::string message;
  try {
    body();
    kind = 'A';
  } catch (const Fatal& stop) {
    kind = 'R';
    message = stop.what();
  } catch (const std::exception& e) {
    kind = 'T';
    message = e.what();
  }
  const long peak = statusKiB("/proc/self/status", "VmHWM");
  // The message goes last because it may hold line ends of its own.
  writeAll(fd, std::string(1, kind) + " " + std::to_string(peak - base) + "\n" + message);
  close(fd);
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  _exit(0);
}

}  // namespace

std::string kindName(ChildEnd::Kind kind) {
  switch (kind) {
    case ChildEnd::Kind::Refused: return "refused";
    case ChildEnd::Kind::Accepted: return "accepted";
    case ChildEnd::Kind::Threw: return "threw";
    case ChildEnd::Kind::Stopped: return "stopped";
    case ChildEnd::Kind::Crashed: return "crashed";
  }
  return "?";
}

ChildEnd runInChild(const std::function<void()>& body, long limitKiB, int seconds) {
  int fds[2];
  ChildEnd end;
  if (pipe(fds) != 0) {
    end.message = "no pipe";
    return end;
  }
  // Text left in a stdio buffer would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    childMain(fds[1], body);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    end.message = "no fork";
    return end;
  }
  // Without this, read would block on an empty pipe and the watchdog checks below would not run.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  std::string report;
  auto drain = [&] {
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  };
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long base = -1;
  int st = 0;
  for (;;) {
    // Emptied on every turn, as a child blocked on a full pipe could not exit.
    drain();
    if (base < 0 && report.find('\n') != std::string::npos) base = std::atol(report.c_str());
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    // Until the base line has arrived only the deadline applies.
    const long rss = base < 0 ? -1 : statusKiB(status, "VmRSS");
    const bool tooBig = rss >= 0 && rss - base > limitKiB;
    if (tooBig || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      end.kind = ChildEnd::Kind::Stopped;
      end.growthKiB = tooBig ? rss - base : 0;
      end.message = tooBig ? "grew by " + std::to_string(rss - base) + " KiB" : "still running after " +
                                                                                    std::to_string(seconds) + " s";
      close(fds[0]);
      return end;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The child may have written its report between the last drain and its exit.
  drain();
  close(fds[0]);
  const size_t first = report.find('\n');
  const size_t second = first == std::string::npos ? first : report.find('\n', first + 1);
  if (!WIFEXITED(st) || second == std::string::npos) {
    end.message = WIFSIGNALED(st) ? std::string("signal ") + strsignal(WTERMSIG(st)) : "no report";
    return end;
  }
  // With "5000\nA 120\n" first is 4, so the kind is at 5, the growth starts at 7 and the message
  // is empty.
  const char kind = report[first + 1];
  end.kind = kind == 'R' ? ChildEnd::Kind::Refused
             : kind == 'A' ? ChildEnd::Kind::Accepted
             : kind == 'T' ? ChildEnd::Kind::Threw
                           : ChildEnd::Kind::Crashed;
  end.growthKiB = std::atol(report.c_str() + first + 3);
  end.message = report.substr(second + 1);
  return end;
}

}  // namespace ct::test
