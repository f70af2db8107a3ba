// Helpers shared by the tests: scratch folders, whole files, and runs of the
// real programs with their console captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ct::test {

// A fresh folder that is removed with everything in it at the end of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);
// Names in folder dir that an unfinished output leaves (".<name>.tmp-XXXXXX").
std::vector<std::string> temporariesIn(const std::string& dir);

// Folder of the built programs and the source tree (set by CTest).
std::string binDir();
std::string sourceDir();

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output and standard error
  std::string errors;  // standard error, when asked for apart
};

// Runs the built program `name` from binDir() in folder cwd, with stdinText
// on its standard input and binDir() first on PATH.
RunResult runProgram(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& stdinText = "");
// Runs the executable at `program` in folder cwd with searchPath as its PATH.
RunResult runExecutable(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& searchPath, const std::string& stdinText = "",
                        bool errorsApart = false);
// As runProgram, with standard output in `output` and standard error in `errors`.
RunResult runProgramApart(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                          const std::string& stdinText = "");

struct LimitedRun {
  int status = -1;  // exit status, or 128 + signal
  bool timedOut = false;
  std::string output;  // standard output and standard error
};
// Runs the built program `name` in folder cwd, standard input empty, under
// an address-space limit of limitBytes (setrlimit in the child; 0: none),
// killed once it has run for seconds.
LimitedRun runLimited(const std::string& name, const std::vector<std::string>& args, const std::string& cwd,
                      uint64_t limitBytes, int seconds = 30);
// The last line of a console, without its line end.
std::string lastLineOf(const std::string& console);

// Whether this build runs under AddressSanitizer, whose shadow memory does
// not fit an address-space limit.
constexpr bool sanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace ct::test
