#pragma once
// Many values over many threads. Each worker thread has a clsVantrel of its own that no other
// thread touches; the results come back in input order.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "common/types.h"
#include "component/clsVantrel.h"
#include "component/vantrel_entries.h"
#include "platform/services.h"

namespace vantrel::engine {

// The number of threads used when none is asked for: the cores this process may run on.
unsigned DefaultJobs();
// The workers of a streaming batch when none are asked for: one per core but the last from 8
// cores, which its reading and writing threads take.
unsigned DefaultBatchJobs();

// A fixed set of worker threads, each with its own clsVantrel made from the same services and
// used by that thread alone. Jobs start in the order they are submitted, each on whichever worker
// is free. With one thread no worker is started: Submit runs the job at once on the caller's
// thread, on the pool's own object. The services must be safe to use from several threads at once
// (the system services and those of CodePageServices are).
// What one worker owns: its cipher object, and the buffers its jobs decode values into, kept from
// job to job so a value costs no allocation of its own. The pool owns them, not the thread, so
// nothing of a worker is destroyed as its thread ends (thread-local objects with destructors are
// not safe at thread exit under every C++ runtime this builds with).
struct Worker {
  explicit Worker(platform::Services services) : object(services) {}
  // Opened values are plain texts: none is left in freed memory.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  clsVantrel object;
  std::vector<ByteBuffer> buffers;
};

class CipherPool {
 public:
  using Job = std::function<void(Worker&)>;

  // threads 0 means DefaultJobs(). When the system cannot start that many threads, or an
  // address-space limit would leave another no room, the pool works on those it started (on the
  // caller's thread alone when none): Threads() says how many. Under such a limit it returns once
  // every worker runs.
  CipherPool(platform::Services services, unsigned threads);
  // Finishes the jobs already submitted, then ends the workers.
  ~CipherPool();
  CipherPool(const CipherPool&) = delete;
  CipherPool& operator=(const CipherPool&) = delete;

  unsigned Threads() const { return threads_; }

  // Queues job; the future becomes ready when it has run and carries anything it threw. A job
  // must not wait for another job of the same pool. Safe to call from several threads.
  std::future<void> Submit(Job job);

 private:
  void Work(Worker& worker);

  unsigned threads_;
  // One per worker, made before any worker starts so a failure to make one reaches the caller.
  std::vector<std::unique_ptr<Worker>> objects_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Workers that have started and taken their thread-local storage.
  std::condition_variable started_;
  std::size_t ready_ = 0;
  std::deque<std::packaged_task<void(Worker&)>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The threads for a pool that works on `values` values: jobs (0: DefaultJobs()), but no more than
// the values, since a thread without a value would only cost its start, and at least one.
unsigned ThreadsFor(std::size_t values, unsigned jobs);

// Splits the values [first, first + count) into chunks sized for the pool's threads and runs
// job(object, chunk_first, chunk_count) for each on the pool, each chunk on one worker's object.
// Returns when every submitted chunk has finished, then raises the first thing a chunk (or a
// submission) raised, if any.
using ChunkJob = std::function<void(clsVantrel&, std::size_t first, std::size_t count)>;
void ForEachChunk(CipherPool& pool, std::size_t first, std::size_t count, const ChunkJob& job);

// DesencriptarMany / EncriptarMany over the values, spread across the pool's objects: outcome i
// is what Desencriptar(parTexts[i], parKey) / Encriptar gives alone, and a failing value does not
// stop the others. Each object that gets a non-empty parKey remembers it; with an empty parKey
// each value works under whatever key its worker's object last got (the all-zero schedule on a
// fresh pool), so a pool whose calls mix keys should be given the key every time. The values
// must stay alive and unchanged until the call returns. Raises what a chunk raised outside its
// values (std::bad_alloc), after every chunk has finished.
std::vector<ValueOutcome> DecryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey);
std::vector<ValueOutcome> EncryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey);

// The same on a pool of fresh objects made for this call (jobs 0: DefaultJobs()).
std::vector<ValueOutcome> DecryptParallel(std::span<const Text> parTexts, const Text& parKey,
                                          platform::Services services, unsigned jobs);
std::vector<ValueOutcome> EncryptParallel(std::span<const Text> parTexts, const Text& parKey,
                                          platform::Services services, unsigned jobs);

}  // namespace vantrel::engine
