#pragma once

// One zlib stream built from pieces deflated on several threads and joined, the way pigz does
// it: each piece is raw deflate primed with the last 32 KiB before it as dictionary and ends on
// a byte boundary (a sync flush, the last one a final block); the zlib header goes in front and
// the Adler-32s of the pieces are combined into the trailer. Internal to libs/image.

#include <cstddef>
#include <functional>

#include "libs/image/MetadataBlocks.h"

namespace Tq::Image::Detail {

struct DeflatePieces {
    std::size_t count = 0;  // at least 1
    // Writes piece i's bytes into `out`, replacing its contents. Called on worker threads,
    // concurrently for different pieces; the same i always gives the same bytes.
    std::function<void(std::size_t i, Bytes& out)> piece;
    // Writes the bytes just before piece i (i >= 1) into `out`: the last 32 KiB of them are the
    // dictionary, fewer only where the stream holds fewer. Same threading as `piece`.
    std::function<void(std::size_t i, Bytes& out)> before;
};

// How many threads deflate `pieces` pieces: one per core, never more than there are pieces,
// so that data of a single piece stays on the calling thread.
unsigned DeflateThreads(std::size_t pieces);

// Compresses the pieces at zlib `level` with `strategy` into one zlib stream and hands it to
// `sink` on the calling thread, in order, one part per piece (the first part starts with the
// zlib header, the last ends with the Adler-32). `threads` <= 1 works on the calling thread
// only. The bytes depend on the pieces, the level and the strategy, never on `threads`.
// Rethrows what a callback throws (the workers are stopped first); std::bad_alloc, or
// std::runtime_error when zlib fails.
void DeflateInPieces(const DeflatePieces& pieces, int level, int strategy, unsigned threads,
                     const std::function<void(ByteView part)>& sink);

}  // namespace Tq::Image::Detail
