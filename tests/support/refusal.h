// Runs that end early: one refused before it reads anything (a fresh folder
// of files and links, one run of a built program in it, and the check that it
// ended with status 1 and the one line, leaving every file as it was and
// adding none), and one stopped by a signal while it writes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ct::test {

// A name made to reach a file already there: a symbolic link (to target as
// written, so relative to the link's folder) or a hard link.
struct LinkTo {
  std::string name;
  std::string target;
  bool hard = false;
};

struct RefusalCase {
  const char* label;
  std::vector<LinkTo> links;
  std::vector<std::string> args;
  std::string line;  // the whole output, without its line end
};

// Every file of dir and its folders, links followed, with its bytes.
std::map<std::string, std::string> folderFiles(const std::string& dir);

// Runs program with c.args in a fresh folder holding files and c.links;
// "" when the run went as c says, else what differed.
std::string refusalMismatch(const std::string& program, const std::map<std::string, std::string>& files,
                            const RefusalCase& c);

// Starts the built program in folder cwd (the ending signals at their
// default action, standard output and error to /dev/null), sends it sig as
// soon as a name in cwd is one writing() takes for a temporary, and returns
// its status as a shell gives it (128 + the signal); -1 when it ended
// without a signal, before one showed or before the signal came.
int stoppedWhileWriting(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                        const std::function<bool(const std::string& name)>& writing, int sig);

}  // namespace ct::test
