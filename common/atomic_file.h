// An output that appears whole or not at all: it is written to a temporary
// beside the target (".<name>.tmp-XXXXXX", so that rename stays within one
// file system) and moved over the target only once written and closed. The
// temporary is removed too when an ending signal stops the run.
#pragma once

#include <cstdio>
#include <string>

#include "common/signal_cleanup.h"

namespace ct {

class AtomicFile {
 public:
  enum class Mode {
    Replace,    // an existing target is replaced
    CreateNew,  // an existing target is kept and commit fails with EEXIST
  };

  AtomicFile() = default;
  // Discards the temporary unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary; 0, or the errno that stopped it (EEXIST with
  // CreateNew when the target exists already, EACCES when an existing
  // target may not be written, as a plain fopen would report).
  // suffix ends the temporary's name, for libraries that go by the
  // extension (".<name>.tmp-XXXXXX.gpkg").
  int open(const std::string& target, Mode mode, const std::string& suffix = "");
  std::FILE* get() const { return file_; }

  // Flushes, syncs and closes the stream only, for a writer that fills the
  // temporary by its name (writtenPath()) before commit; 0 or the errno.
  int closeStream();
  // Closes the stream if still open (or syncs a temporary filled by name)
  // and moves the temporary over the target;
  // 0, or the errno of the first step that failed, and then the temporary is
  // gone.
  int commit();
  // Drops the temporary, leaving the target as it was.
  void discard();

  // Where the bytes go until commit: the temporary, or the target itself when
  // it cannot be replaced by a rename (a device or a pipe).
  const std::string& writtenPath() const { return temp_.empty() ? target_ : temp_; }

 private:
  std::string target_;
  std::string temp_;  // empty when writing straight into the target
  RemoveOnSignal tempOnSignal_;
  Mode mode_ = Mode::Replace;
  std::FILE* file_ = nullptr;
};

}  // namespace ct
