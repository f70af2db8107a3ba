/*
 * Keeps the files of a run in two lists, inputs and outputs, and throws when an output turns out
 * to be a file already listed. Each name is resolved with stat, and names that reach no regular
 * file are passed over. Only output() checks for clashes, so the inputs must be listed before it
 * is called.
 */
#include "common/run_files.h"

#include <sys/stat.h>

#include "common/fatal.h"

namespace ct {
namespace {

// The file a name reaches through every link, when it is a regular file.
bool identity(const std::string& path, struct stat& st) {
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The pointer goes into the list itself and holds only until the next push_back.
const RunFiles::Known* RunFiles::find(const std::vector<Known>& list, dev_t dev, ino_t ino) const {
  for (const Known& k : list)
    if (k.dev == dev && k.ino == ino) return &k;
  return nullptr;
}

RunFiles& RunFiles::input(const std::string& path) {
  struct stat st;
  if (identity(path, st)) {
    // A file read as a whole input and as a carried one is an input.
    for (Known& k : inputs_)
      if (k.dev == st.st_dev && k.ino == st.st_ino) return k.carried = false, *this;
    inputs_.push_back({st.st_dev, st.st_ino, path, false});
  }
  return *this;
}

// A file already listed stays as it is, so one given to input() is not loosened to a carried one.
RunFiles& RunFiles::carriedInput(const std::string& path) {
  struct stat st;
  if (identity(path, st) && !find(inputs_, st.st_dev, st.st_ino)) inputs_.push_back({st.st_dev, st.st_ino, path, true});
  return *this;
}

RunFiles& RunFiles::output(const std::string& path, const std::vector<std::string>& sides, bool carried) {
  struct stat st;
  if (identity(path, st)) {
    if (const Known* in = find(inputs_, st.st_dev, st.st_ino); in && !(carried && in->carried))
      throw Fatal(tool_ + ": the output '" + path + "' would replace the input '" + in->name + "'");
    if (const Known* out = find(outputs_, st.st_dev, st.st_ino))
      throw Fatal(tool_ + ": the outputs '" + out->name + "' and '" + path + "' are one file");
    outputs_.push_back({st.st_dev, st.st_ino, path, carried});
  }
  // Side files are checked but not recorded, so several outputs may share one.
  for (const std::string& side : sides)
    if (struct stat s; identity(side, s))
      if (const Known* in = find(inputs_, s.st_dev, s.st_ino); in && !in->carried)
        throw Fatal(tool_ + ": the file '" + side + "' written with the output '" + path +
                    "' would replace the input '" + in->name + "'");
  return *this;
}

}  // namespace ct
