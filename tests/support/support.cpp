/*
 * Gives the tests scratch folders, whole-file reading and writing, and captured runs of programs.
 * runProgram and runProgramApart both go through runBuilt to runExecutable, which spawns the
 * program with its streams tied to files in a TempDir and reads them back after it ends.
 * runLimited forks instead, because it sets a memory limit in the child before the program starts,
 * and it polls so that it can enforce a deadline.
 */
#include "tests/support/support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ct::test {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so it needs a writable string, which then holds the real
  // name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "ct-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  // An empty file inserts nothing and sets the fail state of ss, but str() still gives the empty
  // string wanted.
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

std::vector<std::string> temporariesIn(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // ".out.tmp-a1B2c3" counts, "out.tmp-a1B2c3" does not, because the leading dot is required.
    if (name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos) found.push_back(name);
  }
  return found;
}

std::string binDir() {
  // The environment variable wins over the folder compiled in, so the same tests can run against
  // another set of programs.
  const char* d = std::getenv("CT_BIN_DIR");
  return d ? d : CT_BUILT_BIN_DIR;
}

std::string sourceDir() {
  const char* d = std::getenv("CT_SOURCE_DIR");
  return d ? d : CT_BUILT_SOURCE_DIR;
}

namespace {

RunResult runBuilt(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& stdinText, bool errorsApart) {
  const char* path = std::getenv("PATH");
  // binDir() goes in front of the caller's PATH, so a program that starts others by name finds the
  // built ones first.
  return runExecutable(binDir() + "/" + name, args, cwd, binDir() + ":" + (path ? path : "/usr/bin:/bin"),
                       stdinText, errorsApart);
}

}  // namespace

RunResult runProgram(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdinText) {
  return runBuilt(name, args, cwd, stdinText, false);
}

RunResult runProgramApart(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdinText) {
  return runBuilt(name, args, cwd, stdinText, true);
}

RunResult runExecutable(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& searchPath, const std::string& stdinText, bool errorsApart) {
  // The stream files live in a folder apart from cwd, so a test that lists cwd does not find them
  // there.
  TempDir io;
  const std::string inPath = io / "stdin", outPath = io / "stdout", errPath = io / "stderr";
  writeFile(inPath, stdinText);

  std::vector<std::string> env;
  // The inherited PATH is dropped rather than followed by a second one, since a lookup may stop at
  // the first entry.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("PATH=", 0) != 0) env.push_back(*e);
  env.push_back("PATH=" + searchPath);
  std::vector<char*> envp;
  // These pointers reach into the strings of env, so env must not change from here until the
  // spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Joined streams share one open file and its write position, so output and errors land in the
  // order written and neither overwrites the other.
  if (errorsApart)
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  else
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid;
  RunResult r;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    throw std::runtime_error("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&fa);
  int st = 0;
  waitpid(pid, &st, 0);
  // A program killed by SIGSEGV (11) reports 139, as a shell would.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.output = readFile(outPath);
  if (errorsApart) r.errors = readFile(errPath);
  return r;
}

LimitedRun runLimited(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                      uint64_t limitBytes, int seconds) {
  // The console file is kept out of cwd here too, and is read only after the child has been
  // reaped.
  TempDir io;
  const std::string path = binDir() + "/" + name, out = io / "console";
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot start " + path);
  if (pid == 0) {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), in = open("/dev/null", O_RDONLY);
    // 126 marks a failure to set up the child and 127 a failed execv. _exit leaves without running
    // the test process's exit handlers or flushing its copied buffers.
    if (fd < 0 || in < 0 || dup2(in, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    // Set last, just before execv, which keeps the limit in force for the program. The test
    // process itself is not limited.
    const rlimit limit{limitBytes, limitBytes};
    if (limitBytes > 0 && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  LimitedRun r;
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int st = 0;
  while (waitpid(pid, &st, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      // SIGKILL cannot be caught, so the blocking waitpid that follows returns and reaps the
      // child. The status is then normally 137, and timedOut tells this kill from another.
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.output = readFile(out);
  return r;
}

std::string lastLineOf(const std::string& console) {
  // Skips all line feeds at the end: for "a\nb\n\n" end is 2, the line feed before it is at 1, and
  // the result is "b". A console that is empty or only line feeds gives "".
  const size_t end = console.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t start = console.rfind('\n', end);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return console.substr(from, end - from + 1);
}

}  // namespace ct::test
