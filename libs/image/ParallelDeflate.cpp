/*
 * Compresses numbered pieces of input separately and joins the results into one zlib stream.
 * PieceWorker fetches a piece and the bytes before it, and Deflater compresses it without state
 * from an earlier piece, so pieces can finish in any order. Joiner needs them back in order, since
 * it combines checksums and marks the first and last parts. With one thread a plain loop runs the
 * two in turn; with more, PieceQueue sits between the workers and the calling thread, and its
 * mutex guards the results and counters they share.
 */
#include "libs/image/ParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Tq::Image::Detail {

namespace {

// The furthest back a deflate match can reach, so older dictionary bytes would be of no use.
constexpr std::size_t kWindowBytes = 32768;
// Finished pieces waiting to be written, per thread: bounds the memory held when the sink is
// slower than the workers.
constexpr std::size_t kPiecesAheadPerThread = 2;

// `adler` and `length` describe the uncompressed input, because adler32_combine needs both; `data`
// holds the deflated bytes. 1 is the Adler-32 of no bytes at all.
struct Compressed {
    Bytes data;
    uLong adler = 1;
    std::size_t length = 0;
};

// One z_stream reused for many pieces, which saves allocating its buffers each time. A copy would
// share zlib's internal state and free it a second time, hence the deleted copies.
class Deflater {
  public:
    Deflater(int level, int strategy) {
        // Negative window bits select raw deflate: a piece carries no zlib header or checksum of
        // its own, which would be invalid in the middle of the joined stream.
        if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void Compress(ByteView input, ByteView dictionary, bool last, Compressed& out) {
        // Drops the previous piece's history but keeps level and strategy. It has to precede the
        // dictionary, which it would otherwise discard.
        Check(deflateReset(&z_));
        if (dictionary.size() > kWindowBytes) {
            dictionary = dictionary.last(kWindowBytes);
        }
        if (!dictionary.empty()) {
            Check(
                deflateSetDictionary(&z_, dictionary.data(), static_cast<uInt>(dictionary.size())));
        }
        // deflateBound is meant for a single finishing call, so a sync flush may need more; the
        // loop grows the buffer then.
        out.data.resize(deflateBound(&z_, input.size()) + 16);
        std::size_t produced = 0;
        std::size_t consumed = 0;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            // zlib counts in uInt, so a larger input goes in over several calls, and only the call
            // that reaches its end asks for the flush.
            const std::size_t chunk = std::min<std::size_t>(input.size() - consumed, UINT_MAX);
            const bool lastChunk = consumed + chunk == input.size();
            // zlib only reads the input.
            z_.next_in = const_cast<Bytef*>(input.data() + consumed);
            z_.avail_in = static_cast<uInt>(chunk);
            if (out.data.size() - produced < 64) {
                out.data.resize(out.data.size() * 2);
            }
            const std::size_t room = std::min<std::size_t>(out.data.size() - produced, UINT_MAX);
            z_.next_out = out.data.data() + produced;
            z_.avail_out = static_cast<uInt>(room);
            const int result = deflate(&z_, lastChunk ? flush : Z_NO_FLUSH);
            // Z_BUF_ERROR only means that this call could make no progress, as when the flush
            // before it ended exactly at the end of the buffer; the test below then sees spare
            // room and stops.
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                Check(result);
            }
            consumed += chunk - z_.avail_in;
            produced += room - z_.avail_out;
            // Finished when the final block is out, or when a flush left room to spare (all of
            // it is then out).
            if (result == Z_STREAM_END ||
                (lastChunk && !last && z_.avail_in == 0 && z_.avail_out > 0)) {
                break;
            }
        }
        out.data.resize(produced);
        out.adler = 1;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t chunk = std::min<std::size_t>(input.size() - at, UINT_MAX);
            out.adler = adler32(out.adler, input.data() + at, static_cast<uInt>(chunk));
            at += chunk;
        }
        out.length = input.size();
    }

  private:
    static void Check(int result) {
        if (result == Z_MEM_ERROR) {
            throw std::bad_alloc();
        }
        if (result != Z_OK) {
            throw std::runtime_error("zlib failed to compress the data");
        }
    }

    z_stream z_{};
};

// Compresses piece i with the buffers of one thread.
struct PieceWorker {
    const DeflatePieces& pieces;
    Deflater deflater;
    Bytes input;
    Bytes dictionary;

    PieceWorker(const DeflatePieces& p, int level, int strategy)
        : pieces(p), deflater(level, strategy) {}

    void Run(std::size_t i, Compressed& out) {
        dictionary.clear();
        // Piece 0 has nothing before it, so Compress gets an empty dictionary and skips the
        // priming.
        if (i > 0) {
            pieces.before(i, dictionary);
        }
        pieces.piece(i, input);
        deflater.Compress(input, dictionary, i + 1 == pieces.count, out);
    }
};

// Header, piece data and trailer in stream order.
class Joiner {
  public:
    Joiner(int level, int strategy, std::size_t count, const std::function<void(ByteView)>& sink)
        : count_(count), sink_(sink) {
        // The level hint of the header, as zlib's own deflate writes it.
        const unsigned levelFlags = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0
                                    : level < 6                             ? 1
                                    : level == 6                            ? 2
                                                                            : 3;
        unsigned header = (0x78u << 8) | (levelFlags << 6);
        // The two bytes, read as one big-endian number, must be a multiple of 31. At level 6 with
        // the default strategy 0x7880 leaves 3, so 28 is added and the bytes become 0x78 0x9C.
        header += 31 - header % 31;
        header_[0] = static_cast<uint8_t>(header >> 8);
        header_[1] = static_cast<uint8_t>(header);
    }

    // Call once per piece, in stream order: the combined checksum depends on the order, and
    // written_ tells the first and last piece. Changes the piece's data in place; a lone piece
    // gets both header and trailer.
    void Add(Compressed& piece) {
        adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.length));
        if (written_ == 0) {
            piece.data.insert(piece.data.begin(), header_, header_ + 2);
        }
        if (++written_ == count_) {
            for (int shift = 24; shift >= 0; shift -= 8) {
                piece.data.push_back(static_cast<uint8_t>(adler_ >> shift));
            }
        }
        sink_(piece.data);
    }

  private:
    std::size_t count_;
    const std::function<void(ByteView)>& sink_;
    uint8_t header_[2] = {};
    uLong adler_ = 1;
    std::size_t written_ = 0;
};

void DeflateHere(const DeflatePieces& pieces, int level, int strategy, Joiner& joiner) {
    PieceWorker worker(pieces, level, strategy);
    // Reused for every piece: Compress starts again at byte 0, over whatever Joiner added.
    Compressed out;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        worker.Run(i, out);
        joiner.Add(out);
    }
}

// Workers claim pieces in order; the calling thread hands finished ones to the sink in order.
class PieceQueue {
  public:
    PieceQueue(std::size_t count, std::size_t ahead) : done_(count), ahead_(ahead) {}

    // The next piece to compress, or nothing when the work is over or stopped.
    std::optional<std::size_t> Claim() {
        std::unique_lock lock(mutex_);
        // With 4 threads ahead_ is 8: pieces 0 to 7 can be claimed at once, piece 8 only after
        // Take(0) has set written_ to 1. The piece Take waits for is within the limit, so the two
        // waits cannot block each other.
        changed_.wait(
            lock, [&] { return stopped_ || next_ >= done_.size() || next_ < written_ + ahead_; });
        if (stopped_ || next_ >= done_.size()) {
            return std::nullopt;
        }
        return next_++;
    }

    void Finish(std::size_t i, Compressed&& piece) {
        std::lock_guard lock(mutex_);
        done_[i] = std::move(piece);
        // Workers and the calling thread wait on the same condition variable, so waking just one
        // could pick a worker that cannot go on and leave Take asleep.
        changed_.notify_all();
    }

    void Fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
        // The first failure is the one reported; later ones are dropped.
        if (!error_) {
            error_ = error;
        }
        stopped_ = true;
        changed_.notify_all();
    }

    void Stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // Piece i once finished (the queue keeps no copy); rethrows a worker's failure.
    Compressed Take(std::size_t i) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || done_[i].has_value(); });
        // Checked before the piece itself, so a failure in any piece ends the work even when piece
        // i is ready.
        if (error_) {
            std::rethrow_exception(error_);
        }
        if (!done_[i]) {
            throw std::logic_error("the compression was stopped");
        }
        Compressed piece = std::move(*done_[i]);
        done_[i].reset();
        written_ = i + 1;
        changed_.notify_all();
        return piece;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<Compressed>> done_;
    std::size_t ahead_;
    std::size_t next_ = 0;
    std::size_t written_ = 0;
    bool stopped_ = false;
    std::exception_ptr error_;
};

// Stops the workers on every way out, before their threads are joined.
struct StopOnExit {
    PieceQueue& queue;
    ~StopOnExit() { queue.Stop(); }
};

}  // namespace

unsigned DeflateThreads(std::size_t pieces) {
    // hardware_concurrency may return 0 when the number is not known.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::size_t>(cores, pieces));
}

void DeflateInPieces(const DeflatePieces& pieces, int level, int strategy, unsigned threads,
                     const std::function<void(ByteView part)>& sink) {
    if (pieces.count == 0 || !pieces.piece || (pieces.count > 1 && !pieces.before)) {
        throw std::invalid_argument("DeflateInPieces: no pieces");
    }
    Joiner joiner(level, strategy, pieces.count, sink);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, pieces.count));
    if (threads <= 1) {
        DeflateHere(pieces, level, strategy, joiner);
        return;
    }

    PieceQueue queue(pieces.count, kPiecesAheadPerThread * threads);
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    StopOnExit stopOnExit{queue};  // destroyed before `workers`: stops, then they are joined
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            try {
                // Each thread needs its own z_stream. Built inside the try so that a failed set-up
                // reaches Take; an exception leaving the thread's function would end the process.
                PieceWorker worker(pieces, level, strategy);
                while (const std::optional<std::size_t> i = queue.Claim()) {
                    Compressed out;
                    worker.Run(*i, out);
                    queue.Finish(*i, std::move(out));
                }
            } catch (...) {
                queue.Fail(std::current_exception());
            }
        });
    }
    for (std::size_t i = 0; i < pieces.count; ++i) {
        Compressed piece = queue.Take(i);
        // Runs outside the queue's lock, so a slow sink does not keep workers from handing in
        // pieces.
        joiner.Add(piece);
    }
}

}  // namespace Tq::Image::Detail
