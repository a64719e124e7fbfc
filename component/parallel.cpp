/*
 * Spreads the sealing or opening of many texts over a pool of threads and returns the outcomes in
 * input order. The texts are cut into chunks, each chunk is queued as a job, and the caller blocks
 * until the futures of the submitted jobs are ready. Each worker thread is bound to one cipher
 * object, so jobs share the queue but not an object; a pool of one thread starts no worker and
 * runs jobs on the calling thread.
 */
#include "component/parallel.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/cores.h"

namespace vantrel {
namespace {

using ManyCall = std::vector<ValueOutcome> (clsVantrel::*)(std::span<const Text>, const Text&);

// Enough chunks per thread that a few slow values (a long Encriptar) do not leave the other
// threads idle, and chunks large enough that the queue costs nothing beside the values.
constexpr std::size_t kChunksPerThread = 8;
constexpr std::size_t kMaxChunk = 4096;

std::vector<ValueOutcome> RunParallel(CipherPool& pool, std::span<const Text> texts,
                                      const Text& key, ManyCall call) {
  std::vector<ValueOutcome> outcomes(texts.size());
  ForEachChunk(pool, 0, texts.size(), [&](clsVantrel& o, std::size_t first, std::size_t count) {
    std::vector<ValueOutcome> part = (o.*call)(texts.subspan(first, count), key);
    // Chunks write to disjoint ranges of a vector sized beforehand, so no lock is needed; call
    // must return no more outcomes than the texts it got.
    std::move(part.begin(), part.end(), outcomes.begin() + first);
  });
  return outcomes;
}

}  // namespace

unsigned ThreadsFor(std::size_t values, unsigned jobs) {
  const unsigned wanted = jobs == 0 ? DefaultJobs() : jobs;
  // Never more threads than values: 3 values with 8 jobs give 3 threads, and no values still give
  // 1.
  return static_cast<unsigned>(std::clamp<std::size_t>(values, 1, wanted));
}

void ForEachChunk(CipherPool& pool, std::size_t first, std::size_t count, const ChunkJob& job) {
  if (count == 0) return;
  const std::size_t per_thread = count / (pool.Threads() * kChunksPerThread);
  // For 1000 values on 4 threads, 1000 / 32 gives chunks of 31, so 33 chunks with 8 values in the
  // last; 10 values would give 0, raised to 1.
  const std::size_t chunk = std::clamp<std::size_t>(per_thread, 1, kMaxChunk);
  const std::size_t end = first + count;
  std::vector<std::future<void>> pending;
  // Reserved for the rounded-up chunk count, so push_back cannot reallocate and lose the future of
  // a job already queued.
  pending.reserve((count + chunk - 1) / chunk);
  std::exception_ptr failure;
  for (std::size_t start = first; start < end; start += chunk) {
    const std::size_t part = std::min(chunk, end - start);
    try {
      pending.push_back(pool.Submit([&job, start, part](clsVantrel& o) { job(o, start, part); }));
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
      // The first failure in chunk order is kept, and a failed submission goes before any job's;
      // the other futures are still waited for.
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

unsigned DefaultJobs() {
  return platform::UsableCores();
}

CipherPool::CipherPool(platform::Services services, unsigned threads)
    : threads_(threads == 0 ? DefaultJobs() : threads) {
  objects_.reserve(threads_);
  for (unsigned i = 0; i < threads_; ++i)
    objects_.push_back(std::make_unique<clsVantrel>(services));
  if (threads_ == 1) return;
  try {
    workers_.reserve(threads_);
    for (unsigned i = 0; i < threads_; ++i) {
      workers_.emplace_back(&CipherPool::Work, this, std::ref(*objects_[i]));
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // ends the process, so the threads already started are joined here.
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

CipherPool::~CipherPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a worker between testing the condition and going to sleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

std::future<void> CipherPool::Submit(Job job) {
  std::packaged_task<void(clsVantrel&)> task(std::move(job));
  std::future<void> done = task.get_future();
  if (workers_.empty()) {
    // An exception from the job lands in the future, as it does on a worker, so callers handle
    // both cases alike.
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

void CipherPool::Work(clsVantrel& object) {
  for (;;) {
    std::packaged_task<void(clsVantrel&)> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means the pool is stopping; jobs still queued at that point are run
      // first.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task(object);
  }
}

std::vector<ValueOutcome> DecryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey) {
  return RunParallel(pool, parTexts, parKey, &clsVantrel::DesencriptarMany);
}

std::vector<ValueOutcome> EncryptParallel(CipherPool& pool, std::span<const Text> parTexts,
                                          const Text& parKey) {
  return RunParallel(pool, parTexts, parKey, &clsVantrel::EncriptarMany);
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

}  // namespace vantrel
