#include "engine/cipher_pool.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

#include "common/utf.h"
#include "engine/key_rules.h"
#include "engine/limits.h"
#include "platform/cores.h"
#include "platform/wipe.h"

namespace vantrel::engine {
namespace {

using ManyCall = std::vector<ValueOutcome> (*)(clsVantrel&, std::span<const Text>, const Text&);

std::vector<ValueOutcome> RunParallel(CipherPool& pool, std::span<const Text> texts,
                                      const Text& key, ManyCall call) {
  std::vector<ValueOutcome> outcomes(texts.size());
  ForEachChunk(pool, 0, texts.size(), [&](clsVantrel& o, std::size_t first, std::size_t count) {
    std::vector<ValueOutcome> part = call(o, texts.subspan(first, count), key);
    std::move(part.begin(), part.end(), outcomes.begin() + first);
  });
  return outcomes;
}

constexpr std::size_t kThreadRoom = std::size_t{16} << 20;

// Written by each worker as it starts, so that its thread-local storage is allocated then. That of
// a library loaded at run time (this one, or the C++ runtime under Python) is otherwise allocated
// at its first use, and glibc ends the process when that fails.
thread_local volatile unsigned char started_here = 0;

void TakeThreadStorage() {
  started_here = 1;
  // The C++ runtime's own, which a job's future takes through std::call_once.
  std::once_flag once;
  std::call_once(once, [] {});
}

}  // namespace

unsigned CheckedJobs(unsigned jobs, const char* jobs_name) {
  if (jobs <= kMostJobs) return jobs;
  throw RaisedError(error_number::kInvalidArgument,
                    FromUtf8(std::string(jobs_name) + " must be a number of threads from 1 to " +
                             std::to_string(kMostJobs) + " (0 or none: one per core)")
                        .value_or(Text()));
}

RaisedError OutOfMemoryForJobs(unsigned jobs, const char* jobs_name) {
  const unsigned threads = jobs == 0 ? DefaultJobs() : jobs;
  const std::string name(jobs_name);
  const std::string glue = name.ends_with('=') ? "" : " ";
  std::string message = "Out of memory";
  if (threads > 1) {
    message += " with " + name + glue + std::to_string(threads) +
               " (each thread holds values of its own); fewer need less, " + name + glue +
               "1 the least";
  }
  return RaisedError(vantrel::error_number::kOutOfMemory, FromUtf8(message).value_or(Text()));
}

unsigned ThreadsFor(std::size_t values, unsigned jobs) {
  const unsigned wanted = jobs == 0 ? DefaultJobs() : jobs;
  return static_cast<unsigned>(std::clamp<std::size_t>(values, 1, wanted));
}

void ForEachChunk(CipherPool& pool, std::size_t first, std::size_t count, const ChunkJob& job) {
  if (count == 0) return;
  const std::size_t per_thread = count / (pool.Threads() * kChunksPerThread);
  const std::size_t chunk = std::clamp<std::size_t>(per_thread, 1, kMostValuesPerChunk);
  const std::size_t end = first + count;
  std::vector<std::future<void>> pending;
  pending.reserve((count + chunk - 1) / chunk);
  std::exception_ptr failure;
  for (std::size_t start = first; start < end; start += chunk) {
    const std::size_t part = std::min(chunk, end - start);
    try {
      pending.push_back(
          pool.Submit([&job, start, part](Worker& w) { job(w.object, start, part); }));
    } catch (...) {
      failure = std::current_exception();
      break;
    }
  }
  // Every submitted chunk may refer to the caller's data, so all must end before the call does.
  for (std::future<void>& done : pending) {
    try {
      done.get();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// One worker per core for the calls given all their values at once: the caller's thread only
// waits for them.
unsigned DefaultJobs() {
  return std::clamp(platform::UsableCores(), 1u, kMostJobs);
}

// A batch has two threads beside its workers that must keep up with all of them, the one that
// plans or reads the chunks and the one that writes them in order; from 8 cores they need about
// a core between them, and a worker that takes it makes the others wait on its chunk. Measured
// on 15 cores, 5,000,000 lines into /dev/null: 14 workers 0.131 s, 15 workers 0.146 s; three CSV
// columns into a file 0.199 s and 0.220 s; on 8 cores 7 workers beat 8 by 12 %; on 4 cores 4
// beat 3.
unsigned DefaultBatchJobs() {
  const unsigned cores = DefaultJobs();
  return cores >= 8 ? cores - 1 : cores;
}

Worker::~Worker() {
  platform::Wipe(buffers);
}

CipherPool::CipherPool(platform::Services services, unsigned threads)
    : threads_(threads == 0 ? DefaultJobs() : threads) {
  objects_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i) objects_.push_back(std::make_unique<Worker>(services));
  // The caller's thread too, which raises what fails and runs the jobs when no worker starts.
  TakeThreadStorage();
  if (threads_ == 1) return;
  workers_.reserve(threads_);
  // Under an address-space limit, room for each stack and as much again (platform/cores.h).
  const bool limited = platform::AddressSpaceLimited();
  for (unsigned i = 0; i < threads_; ++i) {
    if (limited && !platform::HasAddressSpace(kThreadRoom)) break;
    try {
      workers_.emplace_back(&CipherPool::Work, this, std::ref(*objects_[i]));
    } catch (const std::system_error&) {
      // A machine out of threads (a process or memory limit) runs the pool on the threads it
      // gave, or on the caller's alone, rather than failing a run that needs none of them.
      break;
    }
  }
  threads_ = std::max<unsigned>(1, static_cast<unsigned>(workers_.size()));
  // There, every worker has its storage before the jobs' memory can take what is left.
  if (!limited) return;
  std::unique_lock<std::mutex> lock(mutex_);
  started_.wait(lock, [this] { return ready_ == workers_.size(); });
}

CipherPool::~CipherPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::future<void> CipherPool::Submit(Job job) {
  std::packaged_task<void(Worker&)> task(std::move(job));
  std::future<void> done = task.get_future();
  if (workers_.empty()) {
    task(*objects_.front());
    return done;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return done;
}

void CipherPool::Work(Worker& worker) {
  TakeThreadStorage();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++ready_;
  }
  started_.notify_one();
  for (;;) {
    std::packaged_task<void(Worker&)> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(worker);
  }
}

std::vector<ValueOutcome> DecryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey) {
  return RunParallel(pool, parTexts, parKey, &VantrelEntries::DesencriptarMany);
}

std::vector<ValueOutcome> EncryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey) {
  return RunParallel(pool, parTexts, parKey, &VantrelEntries::EncriptarMany);
}

std::vector<ValueOutcome> DecryptParallel(std::span<const Text> parTexts, const Text& parKey,
                                          platform::Services services, unsigned jobs) {
  CipherPool pool(services, ThreadsFor(parTexts.size(), jobs));
  return DecryptParallel(pool, parTexts, parKey);
}

std::vector<ValueOutcome> EncryptParallel(std::span<const Text> parTexts, const Text& parKey,
                                          platform::Services services, unsigned jobs) {
  CipherPool pool(services, ThreadsFor(parTexts.size(), jobs));
  return EncryptParallel(pool, parTexts, parKey);
}

}  // namespace vantrel::engine
