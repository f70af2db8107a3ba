/*
 * Moves byte buffers between the ranks of an MPI program, with check turning a failing status into
 * a Fatal. Transfers take two collective steps: the sizes go first, so that each receiver can make
 * its buffer, then the bytes follow as one packed run. offsets works out where each rank's part
 * lies in that run, and split cuts it back into one buffer a rank. All ranks must make the same
 * calls in the same order, or some wait for partners that never come. runRanks spans the whole
 * life, from starting MPI to finishing it or ending every rank.
 */
#include "platform/mpi/ranks.h"

#include <mpi.h>

#include <climits>
#include <iostream>
#include <new>
#include <thread>

#include "common/fatal.h"
#include "common/parallel.h"

namespace ct::mpi {

namespace {

void check(int status, const char* call) {
  if (status == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING];
  int length = 0;
  MPI_Error_string(status, text, &length);
  throw Fatal(std::string("Error: ") + call + ": " + std::string(text, static_cast<size_t>(length)));
}

// MPI counts bytes in int.
int count(size_t bytes) {
  if (bytes > static_cast<size_t>(INT_MAX))
    throw Fatal("Error: a message of " + std::to_string(bytes) + " bytes is beyond what one MPI call sends");
  return static_cast<int>(bytes);
}

// Displacements for parts of the given sizes, checked to fit an int.
std::vector<int> offsets(const std::vector<int>& sizes) {
  // Each part starts where the ones before it end: sizes 3, 0, 5 give 0, 3, 3, an empty part
  // sharing its start with the next.
  std::vector<int> at(sizes.size(), 0);
  size_t total = 0;
  for (size_t p = 0; p < sizes.size(); ++p) {
    at[p] = count(total);
    total += static_cast<size_t>(sizes[p]);
  }
  // The loop checks only where parts start; this checks the end of the last one, which callers use
  // as the buffer's size.
  count(total);
  return at;
}

std::vector<Bytes> split(const Bytes& all, const std::vector<int>& sizes, const std::vector<int>& at) {
  std::vector<Bytes> parts(sizes.size());
  for (size_t p = 0; p < sizes.size(); ++p)
    parts[p].assign(all.begin() + at[p], all.begin() + at[p] + sizes[p]);
  return parts;
}

}  // namespace

Ranks::Ranks(int& argc, char**& argv) {
  // The steps run on threads of their own; only this one calls MPI.
  int provided = 0;
  check(MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided), "MPI_Init_thread");
  // MPI's default handler ends the job on an error; with this one the calls return their status,
  // which check needs to throw.
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  check(MPI_Comm_rank(MPI_COMM_WORLD, &rank_), "MPI_Comm_rank");
  check(MPI_Comm_size(MPI_COMM_WORLD, &size_), "MPI_Comm_size");
  MPI_Comm node;
  // Groups the ranks that can share memory, which is one node; the communicator serves only to
  // count them and is freed at once.
  check(MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank_, MPI_INFO_NULL, &node),
        "MPI_Comm_split_type");
  MPI_Comm_size(node, &onNode_);
  MPI_Comm_free(&node);
  threads_ = ct::threadsPerRank(ct::threadCount(), std::thread::hardware_concurrency(), static_cast<size_t>(onNode_));
}

Ranks::~Ranks() { MPI_Finalize(); }

void Ranks::barrier() const { check(MPI_Barrier(MPI_COMM_WORLD), "MPI_Barrier"); }

void Ranks::broadcast(Bytes& bytes, int root) const {
  unsigned long long size = bytes.size();
  // The other ranks cannot know root's size, so it travels first; their old contents are
  // overwritten and their length becomes root's.
  check(MPI_Bcast(&size, 1, MPI_UNSIGNED_LONG_LONG, root, MPI_COMM_WORLD), "MPI_Bcast");
  bytes.resize(static_cast<size_t>(size));
  check(MPI_Bcast(bytes.data(), count(bytes.size()), MPI_BYTE, root, MPI_COMM_WORLD), "MPI_Bcast");
}

std::vector<Bytes> Ranks::gather(std::span<const std::byte> mine, int root) const {
  const int own = count(mine.size());
  std::vector<int> sizes(static_cast<size_t>(size_), 0);
  check(MPI_Gather(&own, 1, MPI_INT, sizes.data(), 1, MPI_INT, root, MPI_COMM_WORLD), "MPI_Gather");
  std::vector<int> at;
  Bytes all;
  // Only root receives, so at and all stay empty elsewhere; MPI ignores the receiving arguments on
  // the other ranks.
  if (rank_ == root) {
    at = offsets(sizes);
    all.resize(static_cast<size_t>(at.back()) + static_cast<size_t>(sizes.back()));
  }
  check(MPI_Gatherv(mine.data(), own, MPI_BYTE, all.data(), sizes.data(), at.data(), MPI_BYTE, root,
                    MPI_COMM_WORLD),
        "MPI_Gatherv");
  return rank_ == root ? split(all, sizes, at) : std::vector<Bytes>();
}

std::vector<Bytes> Ranks::allgather(std::span<const std::byte> mine) const {
  const int own = count(mine.size());
  std::vector<int> sizes(static_cast<size_t>(size_), 0);
  check(MPI_Allgather(&own, 1, MPI_INT, sizes.data(), 1, MPI_INT, MPI_COMM_WORLD), "MPI_Allgather");
  const std::vector<int> at = offsets(sizes);
  Bytes all(static_cast<size_t>(at.back()) + static_cast<size_t>(sizes.back()));
  check(MPI_Allgatherv(mine.data(), own, MPI_BYTE, all.data(), sizes.data(), at.data(), MPI_BYTE, MPI_COMM_WORLD),
        "MPI_Allgatherv");
  return split(all, sizes, at);
}

Bytes Ranks::scatter(const std::vector<Bytes>& parts, int root) const {
  std::vector<int> sizes, at;
  Bytes all;
  if (rank_ == root) {
    // Checked on root alone, since the other ranks' parts are never looked at.
    if (parts.size() != static_cast<size_t>(size_)) throw Fatal("Error: scatter needs one part a rank");
    for (const Bytes& p : parts) {
      sizes.push_back(count(p.size()));
      all.insert(all.end(), p.begin(), p.end());
    }
    at = offsets(sizes);
  }
  int own = 0;
  check(MPI_Scatter(sizes.data(), 1, MPI_INT, &own, 1, MPI_INT, root, MPI_COMM_WORLD), "MPI_Scatter");
  Bytes mine(static_cast<size_t>(own));
  check(MPI_Scatterv(all.data(), sizes.data(), at.data(), MPI_BYTE, mine.data(), own, MPI_BYTE, root,
                     MPI_COMM_WORLD),
        "MPI_Scatterv");
  return mine;
}

std::vector<Bytes> Ranks::exchange(const std::vector<Bytes>& toEach) const {
  if (toEach.size() != static_cast<size_t>(size_)) throw Fatal("Error: exchange needs one part a rank");
  std::vector<int> sending, receiving(static_cast<size_t>(size_), 0);
  Bytes out;
  for (const Bytes& p : toEach) {
    sending.push_back(count(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  // Turns the table of sizes about: what rank r holds in sending[p] arrives on rank p as
  // receiving[r]. If rank 0 sends 4 bytes to rank 1, rank 1 finds receiving[0] = 4.
  check(MPI_Alltoall(sending.data(), 1, MPI_INT, receiving.data(), 1, MPI_INT, MPI_COMM_WORLD), "MPI_Alltoall");
  const std::vector<int> sendAt = offsets(sending), receiveAt = offsets(receiving);
  Bytes in(static_cast<size_t>(receiveAt.back()) + static_cast<size_t>(receiving.back()));
  check(MPI_Alltoallv(out.data(), sending.data(), sendAt.data(), MPI_BYTE, in.data(), receiving.data(),
                      receiveAt.data(), MPI_BYTE, MPI_COMM_WORLD),
        "MPI_Alltoallv");
  return split(in, receiving, receiveAt);
}

void Ranks::abortAll(const std::string& message, int status) const {
  std::cout << message << std::endl;
  // A status of 0 becomes 1, so that an aborted run does not look like a success. The _Exit below
  // keeps the promise not to return, should MPI_Abort come back.
  MPI_Abort(MPI_COMM_WORLD, status == 0 ? 1 : status);
  std::_Exit(status == 0 ? 1 : status);
}

int runRanks(int (*body)(const Ranks&, int, char**), int argc, char** argv) {
  // Made outside the try block so that the handlers can still call abortAll on it; on a normal
  // return its destructor finishes MPI after body's result is taken.
  Ranks ranks(argc, argv);
  try {
    return body(ranks, argc, argv);
  } catch (const Fatal& stop) {
    ranks.abortAll(stop.what(), stop.status());
  } catch (const std::bad_alloc&) {
    ranks.abortAll("Error: out of memory", 3);
  } catch (const std::exception& e) {
    ranks.abortAll(std::string("Error: ") + e.what(), 1);
  }
}

}  // namespace ct::mpi
