#include "tests/support/refusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/support.h"

namespace ct::test {

std::map<std::string, std::string> folderFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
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
  for (const LinkTo& l : c.links) {
    const int made = l.hard ? link((dir / l.target).c_str(), (dir / l.name).c_str())
                            : symlink(l.target.c_str(), (dir / l.name).c_str());
    if (made != 0) return "cannot make the link '" + l.name + "'";
  }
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

}  // namespace ct::test
