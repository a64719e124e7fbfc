#pragma once
// Batch mode: many values in one run, read as lines (--lines) or as one column of a CSV file
// (--csv), spread over threads and written in input order. The input is read in chunks with a
// bounded number in flight, so a stream of any length runs in bounded memory.
#include <stdexcept>
#include <string>

#include "cli/errors.h"
#include "cli/options.h"

namespace vantrel::cli {

// Runs the batch that options ask for (options.batch.mode is not kNone). By default the first
// failing value stops the batch, and --out is left as it was; with keep_going a failing value
// gives an empty line (CSV: an empty field) and the batch goes on. Raises BatchFailed when any
// value failed, and UsageError, InputError or IoError before any value is read.
void RunBatch(const Options& options);

}  // namespace vantrel::cli
