#include "libs/image/codecs/png/ParallelDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <vector>

#include "libs/common/Parallelism.h"

namespace Tq::Image::Detail {

namespace {

// Finished pieces waiting to be written, per thread: bounds the memory held when the sink is
// slower than the workers.
constexpr std::size_t kPiecesAheadPerThread = 2;

struct Compressed {
    Bytes data;
    uLong adler = 1;
    std::size_t length = 0;
};

[[noreturn]] void ThrowZlib(int result) {
    if (result == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    throw std::runtime_error("zlib failed on the compressed data");
}

// Turns a complete raw deflate stream into one that another can follow: the final-block bit of
// its last block is cleared and an empty stored block brings it to a byte boundary (what zlib's
// sync flush ends with). The last block is found the way zlib's gzjoin example finds it:
// inflate stops at every block boundary, where the next bit is the next block's final bit.
class Unfinisher {
  public:
    Unfinisher() {
        if (const int result = inflateInit2(&z_, -15); result != Z_OK) {
            ThrowZlib(result);
        }
    }
    ~Unfinisher() { inflateEnd(&z_); }
    Unfinisher(const Unfinisher&) = delete;
    Unfinisher& operator=(const Unfinisher&) = delete;

    void Unfinish(Bytes& data) {
        if (const int result = inflateReset(&z_); result != Z_OK) {
            ThrowZlib(result);
        }
        std::size_t headerByte = 0;  // where the current block's final bit is
        uint8_t headerMask = 1;
        z_.next_in = data.data();
        z_.avail_in = static_cast<uInt>(data.size());
        int unused = 0;  // padding bits after the last block
        for (;;) {
            z_.next_out = scratch_;
            z_.avail_out = sizeof scratch_;
            const int result = inflate(&z_, Z_BLOCK);
            if (result != Z_OK) {
                ThrowZlib(result == Z_STREAM_END ? Z_DATA_ERROR : result);
            }
            const bool boundary = (z_.data_type & 128) != 0;
            const bool final = (z_.data_type & 64) != 0;
            if (boundary && final) {
                unused = z_.data_type & 7;
                break;
            }
            if (boundary) {
                const int bits = z_.data_type & 7;
                const auto at = static_cast<std::size_t>(z_.next_in - data.data());
                headerByte = bits > 0 ? at - 1 : at;
                headerMask = static_cast<uint8_t>(bits > 0 ? 0x100 >> bits : 1);
            } else if (z_.avail_in == 0 && z_.avail_out > 0) {
                ThrowZlib(Z_DATA_ERROR);  // cut short
            }
        }
        if (z_.avail_in != 0) {
            ThrowZlib(Z_DATA_ERROR);
        }
        data[headerByte] &= static_cast<uint8_t>(~headerMask);
        data.back() &= static_cast<uint8_t>(0xFF >> unused);
        // The stored block's three header bits fit into the padding of the last byte, or start
        // a byte of their own.
        if (unused < 3) {
            data.push_back(0);
        }
        const uint8_t emptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
        data.insert(data.end(), emptyStored, emptyStored + 4);
    }

  private:
    z_stream z_{};
    uint8_t scratch_[65536] = {};
};

// Compresses pieces with the buffers of one thread.
class PieceWorker {
  public:
    PieceWorker(const DeflatePieces& pieces, int level)
        : pieces_(pieces), compressor_(libdeflate_alloc_compressor(level)) {
        if (compressor_ == nullptr) {
            throw std::bad_alloc();
        }
    }
    ~PieceWorker() { libdeflate_free_compressor(compressor_); }
    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    void Run(std::size_t i, Compressed& out) {
        pieces_.piece(i, input_);
        out.data.resize(libdeflate_deflate_compress_bound(compressor_, input_.size()));
        const std::size_t size = libdeflate_deflate_compress(
            compressor_, input_.data(), input_.size(), out.data.data(), out.data.size());
        if (size == 0) {
            throw std::runtime_error("libdeflate failed to compress the data");
        }
        out.data.resize(size);
        if (i + 1 < pieces_.count) {
            unfinisher_.Unfinish(out.data);
        }
        out.adler = libdeflate_adler32(1, input_.data(), input_.size());
        out.length = input_.size();
    }

  private:
    const DeflatePieces& pieces_;
    libdeflate_compressor* compressor_;
    Unfinisher unfinisher_;
    Bytes input_;
};

// Header, piece data and trailer in stream order.
class Joiner {
  public:
    Joiner(int level, std::size_t count, const std::function<void(ByteView)>& sink)
        : count_(count), sink_(sink) {
        // The level hint of the header, as libdeflate's own zlib wrapper writes it.
        const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        unsigned header = (0x78u << 8) | (levelFlags << 6);
        header += 31 - header % 31;
        header_[0] = static_cast<uint8_t>(header >> 8);
        header_[1] = static_cast<uint8_t>(header);
    }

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

void DeflateHere(const DeflatePieces& pieces, int level, Joiner& joiner) {
    PieceWorker worker(pieces, level);
    Compressed out;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        worker.Run(i, out);
        joiner.Add(out);
    }
}

// Workers claim pieces in order; the calling thread hands finished ones to the sink in order,
// and compresses the next piece itself whenever it would otherwise wait for one that no worker
// has claimed (the pool may have no thread free for this image at all).
class PieceQueue {
  public:
    PieceQueue(std::size_t count, std::size_t ahead) : done_(count), ahead_(ahead) {}

    // The next piece to compress, or nothing when the work is over or stopped.
    std::optional<std::size_t> Claim() {
        std::unique_lock lock(mutex_);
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
        changed_.notify_all();
    }

    void Fail(std::exception_ptr error) {
        std::lock_guard lock(mutex_);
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

    // Piece i once finished (the queue keeps no copy); rethrows a worker's failure. `here`
    // compresses a piece on the calling thread.
    Compressed Take(std::size_t i, const std::function<void(std::size_t, Compressed&)>& here) {
        std::unique_lock lock(mutex_);
        while (!stopped_ && !done_[i].has_value()) {
            if (next_ < done_.size() && next_ < written_ + ahead_) {
                const std::size_t j = next_++;
                lock.unlock();
                Compressed out;
                here(j, out);
                lock.lock();
                done_[j] = std::move(out);
                continue;
            }
            changed_.wait(lock);
        }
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

// Stops the workers on every way out, before they are waited for.
struct StopOnExit {
    PieceQueue& queue;
    ~StopOnExit() { queue.Stop(); }
};

}  // namespace

unsigned DeflateThreads(std::size_t pieces) {
    const auto threads = static_cast<std::size_t>(std::max(1, Tq::Common::ThreadsPerImage()));
    return static_cast<unsigned>(std::min(threads, pieces));
}

void DeflateInPieces(const DeflatePieces& pieces, int level, unsigned threads,
                     const std::function<void(ByteView part)>& sink) {
    if (pieces.count == 0 || !pieces.piece) {
        throw std::invalid_argument("DeflateInPieces: no pieces");
    }
    Joiner joiner(level, pieces.count, sink);
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, pieces.count));
    if (threads <= 1) {
        DeflateHere(pieces, level, joiner);
        return;
    }

    PieceQueue queue(pieces.count, kPiecesAheadPerThread * threads);
    // The calling thread is one of the `threads`; the others come from the image pool.
    Tq::Common::ImagePool::Beside workers(
        Tq::Common::ImagePool::Shared(), static_cast<int32_t>(threads) - 1, [&](int32_t) {
            try {
                PieceWorker worker(pieces, level);
                while (const std::optional<std::size_t> i = queue.Claim()) {
                    Compressed out;
                    worker.Run(*i, out);
                    queue.Finish(*i, std::move(out));
                }
            } catch (...) {
                queue.Fail(std::current_exception());
            }
        });
    StopOnExit stopOnExit{queue};  // destroyed before `workers`: stops, then they are waited for
    std::optional<PieceWorker> here;
    const auto compressHere = [&](std::size_t i, Compressed& out) {
        if (!here) {
            here.emplace(pieces, level);
        }
        here->Run(i, out);
    };
    for (std::size_t i = 0; i < pieces.count; ++i) {
        Compressed piece = queue.Take(i, compressHere);
        joiner.Add(piece);
    }
}

}  // namespace Tq::Image::Detail
