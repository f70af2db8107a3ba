// The files of one run, known by device and inode rather than by name, so
// that no output replaces a file the run reads, whatever name reaches it (a
// symbolic or hard link, "./a" for "a", another path through the folders),
// and no two outputs are one file. Each tool lists its files at the start of
// its run, before anything is read.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ct {

class RunFiles {
 public:
  // tool starts every message ("netreport: ...").
  explicit RunFiles(std::string tool) : tool_(std::move(tool)) {}

  // A file the run reads. Only regular files count: a name that does not
  // exist, a device or a pipe is never replaced by an output.
  RunFiles& input(const std::string& path);
  // A side file the run reads and writes back unchanged beside its outputs
  // (a DEM's .prj, copied beside every grid made from it): the side files
  // of an output, and outputs added with carried = true, may be it.
  RunFiles& carriedInput(const std::string& path);

  // An output and the side files written with it (or that a library may
  // write: a raster's .aux.xml, a Shapefile's parts). Throws a Fatal of one
  // line naming both files when the output is an input or an earlier
  // output, or when one of its side files is an input. carried: the output
  // holds only what the carried inputs hold.
  RunFiles& output(const std::string& path, const std::vector<std::string>& sides = {}, bool carried = false);

 private:
  struct Known {
    dev_t dev;
    ino_t ino;
    std::string name;
    bool carried;
  };
  const Known* find(const std::vector<Known>& list, dev_t dev, ino_t ino) const;

  std::string tool_;
  std::vector<Known> inputs_;
  std::vector<Known> outputs_;
};

}  // namespace ct
