// Each call of the ranks' wrapper, run by mpirun on 1 to 4 ranks (and each
// rank's share of the node's threads), against
// buffers whose contents name their sender and receiver: rank p's own
// buffer is p + 1 bytes of p (rank 0's empty where a call must carry
// nothing), so a part that lands in the wrong place, or at the wrong size,
// shows.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>
#include <thread>

#include "common/fatal.h"
#include "common/parallel.h"
#include "platform/mpi/ranks.h"

namespace {

using ct::mpi::Bytes;

Bytes filled(size_t n, int value) { return Bytes(n, static_cast<std::byte>(value)); }

void expect(bool holds, const ct::mpi::Ranks& ranks, const std::string& what) {
  if (!holds) throw ct::Fatal("Error: rank " + std::to_string(ranks.rank()) + ": " + what);
}

int run(const ct::mpi::Ranks& ranks, int, char**) {
  const int me = ranks.rank(), n = ranks.size();
  expect(n >= 1 && me >= 0 && me < n, ranks, "rank outside the run");
  expect(ranks.onNode() >= 1 && ranks.onNode() <= n, ranks, "ranks on the node");
  // No rank takes more than its share of the node's threads.
  const size_t share = std::max<size_t>(1, std::thread::hardware_concurrency() / static_cast<size_t>(ranks.onNode()));
  expect(ranks.threads() >= 1 && ranks.threads() <= share, ranks,
         std::to_string(ranks.threads()) + " threads, beyond a share of " + std::to_string(share));

  // The last rank's buffer everywhere.
  Bytes b = me == n - 1 ? filled(static_cast<size_t>(n + 2), 7) : filled(3, me);
  ranks.broadcast(b, n - 1);
  expect(b == filled(static_cast<size_t>(n + 2), 7), ranks, "broadcast");

  const Bytes mine = filled(static_cast<size_t>(me + 1), me);
  const std::vector<Bytes> all = ranks.allgather(mine);
  expect(all.size() == static_cast<size_t>(n), ranks, "allgather parts");
  for (int p = 0; p < n; ++p)
    expect(all[static_cast<size_t>(p)] == filled(static_cast<size_t>(p + 1), p), ranks, "allgather part " + std::to_string(p));

  const int root = n / 2;
  const std::vector<Bytes> got = ranks.gather(mine, root);
  expect(got.size() == (me == root ? static_cast<size_t>(n) : 0), ranks, "gather parts");
  for (size_t p = 0; p < got.size(); ++p) expect(got[p] == all[p], ranks, "gather part " + std::to_string(p));

  // Root gives rank p p bytes of 10 + p: rank 0 none.
  std::vector<Bytes> parts;
  if (me == root)
    for (int p = 0; p < n; ++p) parts.push_back(filled(static_cast<size_t>(p), 10 + p));
  expect(ranks.scatter(parts, root) == filled(static_cast<size_t>(me), 10 + me), ranks, "scatter");

  // Rank p sends rank q p + q bytes of 16 p + q.
  std::vector<Bytes> toEach;
  for (int q = 0; q < n; ++q) toEach.push_back(filled(static_cast<size_t>(me + q), 16 * me + q));
  const std::vector<Bytes> fromEach = ranks.exchange(toEach);
  expect(fromEach.size() == static_cast<size_t>(n), ranks, "exchange parts");
  for (int p = 0; p < n; ++p)
    expect(fromEach[static_cast<size_t>(p)] == filled(static_cast<size_t>(p + me), 16 * p + me), ranks,
           "exchange from rank " + std::to_string(p));

  ranks.barrier();
  if (me == 0) std::cout << "every call on " << n << " ranks" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ct::mpi::runRanks(run, argc, argv); }
