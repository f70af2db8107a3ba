// The ranks of a message-passing run, behind an interface small enough that
// the steps never see MPI: byte buffers (and vectors of plain records) go
// between ranks whole, in collective calls that every rank makes in the
// same order. A call that fails throws ct::Fatal; a rank that stops with
// one calls abortAll, which ends every rank.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace ct::mpi {

using Bytes = std::vector<std::byte>;

class Ranks {
 public:
  // Starts MPI (once a process) and sets this rank's share of the node's
  // threads, so that the ranks on one node do not oversubscribe it.
  Ranks(int& argc, char**& argv);
  ~Ranks();
  Ranks(const Ranks&) = delete;
  Ranks& operator=(const Ranks&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  // Ranks sharing this rank's node (its memory).
  int onNode() const { return onNode_; }
  // This rank's share of its node's threads, for the context of its steps,
  // so that the ranks of a node do not take more threads than it has.
  size_t threads() const { return threads_; }

  void barrier() const;
  // root's bytes on every rank.
  void broadcast(Bytes& bytes, int root) const;
  // Every rank's bytes on root, in rank order; nothing on the others.
  std::vector<Bytes> gather(std::span<const std::byte> mine, int root) const;
  std::vector<Bytes> allgather(std::span<const std::byte> mine) const;
  // Rank p's part of root's parts (of which root holds one a rank).
  Bytes scatter(const std::vector<Bytes>& parts, int root) const;
  // toEach[p] to rank p; returns what each rank sent this one.
  std::vector<Bytes> exchange(const std::vector<Bytes>& toEach) const;

  // The message on one line of standard output, then every rank ended with
  // status.
  [[noreturn]] void abortAll(const std::string& message, int status) const;

 private:
  int rank_ = 0, size_ = 1, onNode_ = 1;
  size_t threads_ = 1;
};

// runMain's counterpart for a program of ranks: body with MPI started; a
// Fatal, memory running out or another exception on any rank ends every
// rank with that rank's one line.
int runRanks(int (*body)(const Ranks&, int, char**), int argc, char** argv);

}  // namespace ct::mpi
