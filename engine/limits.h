#pragma once
// How the engine cuts many values into work, and how many threads it takes: one place for every
// front end, so the tool, libvantrel and Python run the same way.
#include <cstddef>

#include "common/raised_error.h"

namespace vantrel::engine {

// A batch read from a stream is cut into chunks of about this many bytes of whole values (about
// 1,700 base64 lines of 100-character texts): large enough that handing a chunk to a thread costs
// nothing beside its values, small enough that many in flight stay a few MiB.
inline constexpr std::size_t kChunkBytes = 256 * 1024;

// The first chunks of a stream are this small, and each next one twice the last up to
// kChunkBytes, so that every thread has work within the first milliseconds of a run.
inline constexpr std::size_t kFirstChunkBytes = 4 * 1024;

// A chunk of a stream also holds at most about this many values and makes about this much output,
// as learnt from the chunks before it: short values cost more memory per byte of input while
// they are worked on (a buffer, an outcome and a CSV record each, about 300 bytes), and sealing
// them makes more output than input. 2,048 values are still a millisecond of work.
inline constexpr std::size_t kMostStreamValuesPerChunk = 2048;
inline constexpr std::size_t kMostChunkOutputBytes = 512 * 1024;

// Values given all at once (libvantrel, Python) are cut into enough chunks per thread that a few
// slow values (a long Encriptar) do not leave the other threads idle, each chunk large enough that
// the queue costs nothing beside its values.
inline constexpr std::size_t kChunksPerThread = 8;
inline constexpr std::size_t kMostValuesPerChunk = 4096;

// The most threads a run may ask for. Each thread holds a cipher object (about 40 KiB of tables)
// and its chunks, so far more threads than cores only cost memory.
inline constexpr unsigned kMostJobs = 256;

// jobs as a run takes it: 0 means one per core (DefaultJobs()); 1 to kMostJobs as they are.
// Raises RaisedError with error_number::kInvalidArgument, naming jobs_name ("--jobs", "jobs"), for
// a larger number.
unsigned CheckedJobs(unsigned jobs, const char* jobs_name);

// What a many-value run raises when it runs out of memory, or of threads, as a whole: kOutOfMemory,
// naming the jobs it ran with (jobs as given, 0: DefaultJobs()) and how fewer help, since each
// thread holds a stack, a cipher object and chunks of values of its own. jobs_name is how the
// front end spells the option ("--jobs", "jobs", "jobs=").
RaisedError OutOfMemoryForJobs(unsigned jobs, const char* jobs_name);

}  // namespace vantrel::engine
