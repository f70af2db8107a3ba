/*
 * Checks how a program behaves when its run ends early. refusalMismatch builds a scratch folder,
 * snapshots it with folderFiles, runs the program and compares a second snapshot.
 * stoppedWhileWriting starts the program itself, since it has to watch the folder and send a
 * signal during the run.
 */
#include "tests/support/refusal.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/support/support.h"

namespace ct::test {

std::map<std::string, std::string> folderFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    // With the error code, a link whose target is missing is left out instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(e.path(), ec))
      files[std::filesystem::relative(e.path(), dir).string()] = readFile(e.path().string());
  }
  return files;
}

std::string refusalMismatch(const std::string& program, const std::map<std::string, std::string>& files,
                            const RefusalCase& c) {
  const TempDir dir;
  for (const auto& [name, bytes] : files) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    writeFile(dir / name, bytes);
  }
  // Links come after the files, since a hard link can only be made to a file that exists.
  for (const LinkTo& l : c.links) {
    const int made = l.hard ? link((dir / l.target).c_str(), (dir / l.name).c_str())
                            : symlink(l.target.c_str(), (dir / l.name).c_str());
    if (made != 0) return "cannot make the link '" + l.name + "'";
  }
  // Taken once the links are in place, so they count as present before the run. A write through a
  // link shows up under both names.
  const std::map<std::string, std::string> before = folderFiles(dir.path());
  const RunResult r = runProgram(program, c.args, dir.path());
  std::string differs;
  if (r.status != 1) differs += "status " + std::to_string(r.status) + "; ";
  if (r.output != c.line + "\n") differs += "output \"" + r.output + "\"; ";
  const std::map<std::string, std::string> after = folderFiles(dir.path());
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) differs += "'" + name + "' made; ";
    else if (before.at(name) != bytes) differs += "'" + name + "' changed; ";
  for (const auto& [name, bytes] : before)
    if (!after.count(name)) differs += "'" + name + "' gone; ";
  return differs;
}

int stoppedWhileWriting(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        const std::function<bool(const std::string& name)>& writing, int sig) {
  const std::string path = binDir() + "/" + program;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Flushed before the fork so that buffered output is not held by both processes and written
  // twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals and the signal mask survive execv, so both are reset or the program might
    // not see sig.
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(cwd.c_str()) != 0 || !freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(97);
    execv(path.c_str(), argv.data());
    _exit(98);
  }
  const auto showing = [&] {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(cwd, ec))
      if (writing(e.path().filename().string())) return true;
    return false;
  };
  int st = 0;
  for (;;) {
    // Checked before the folder, so a program that ended without showing a temporary ends the
    // loop.
    if (waitpid(pid, &st, WNOHANG) == pid) return -1;
    if (showing()) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // The child has not been reaped yet, so its pid cannot have passed to another process.
  kill(pid, sig);
  waitpid(pid, &st, 0);
  // Status 0 means the program finished before the signal could stop it. Death by SIGTERM (15)
  // gives 143.
  if (WIFEXITED(st) && WEXITSTATUS(st) == 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace ct::test
