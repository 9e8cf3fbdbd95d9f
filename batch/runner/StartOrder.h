#pragma once

// The order in which a run's workers take its items: the one that finishes soonest. A file that
// starts last and runs alone keeps every other core waiting, so on several workers the largest
// files go first; on one worker the order changes nothing and the listing order stays.
// Outputs, results shown and clash decisions never depend on it: they follow the listing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "batch/pipeline/BatchJob.h"

namespace Tq::Application {

// The work of one file, in pixels: width times height from the header of a JPEG, PNG, GIF, BMP
// or WebP file, read from its first bytes; otherwise (other formats, camera raw files, a header
// that cannot be read) kPixelsPerByte times its size in bytes. 0 for a file that cannot be read.
inline constexpr uint64_t kPixelsPerByte = 2;  // about a photo's JPEG at its usual quality
uint64_t EstimatedPixels(const std::string& path);

// The indices of `items` in the order to take them: the items the plan decided first (nothing
// runs for them), in listing order; then the planned ones, largest `work` first, ties in listing
// order; with `workers` <= 1 every item in listing order. `work` holds one entry per item.
std::vector<std::size_t> StartOrder(std::span<const JobItem> items, std::span<const uint64_t> work,
                                    std::size_t workers);

}  // namespace Tq::Application
