#pragma once

// One zlib stream built from pieces deflated on several threads and joined, the way pigz does
// it: each piece is raw deflate (libdeflate) ending on a byte boundary with an empty stored
// block, as a sync flush ends, the last one with the final block; the zlib header goes in front
// and the Adler-32s of the pieces are combined into the trailer. libdeflate takes no preset
// dictionary, so a piece never refers back into the one before: at a megabyte a piece that costs
// under 0.1 % of the size. Internal to libs/image.

#include <cstddef>
#include <functional>

#include "libs/image/metadata/MetadataBlocks.h"

namespace Tq::Image::Detail {

struct DeflatePieces {
    std::size_t count = 0;  // at least 1
    // Writes piece i's bytes (at least one) into `out`, replacing its contents. Called on worker
    // threads, concurrently for different pieces; the same i always gives the same bytes.
    std::function<void(std::size_t i, Bytes& out)> piece;
};

// How many threads deflate `pieces` pieces: those one image may use (ThreadsPerImage), never
// more than there are pieces, so that data of a single piece stays on the calling thread.
unsigned DeflateThreads(std::size_t pieces);

// Compresses the pieces at libdeflate `level` into one zlib stream and hands it to
// `sink` on the calling thread, in order, one part per piece (the first part starts with the
// zlib header, the last ends with the Adler-32). `threads` <= 1 works on the calling thread
// only. The bytes depend on the pieces and the level, never on `threads`.
// Rethrows what a callback throws (the workers are stopped first); std::bad_alloc, or
// std::runtime_error when libdeflate or zlib fails.
void DeflateInPieces(const DeflatePieces& pieces, int level, unsigned threads,
                     const std::function<void(ByteView part)>& sink);

}  // namespace Tq::Image::Detail
