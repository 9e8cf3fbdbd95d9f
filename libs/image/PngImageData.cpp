/*
 * Filters the rows of a PNG image and cuts them into pieces for compression. DeflatePngRows works
 * out how many whole rows make a piece and sets up a callback that produces one on request. The
 * callback runs FilteredRows, which reads raw rows and passes each, with the one above it, to
 * RowFilter for the choice of filter. FilteredRows does not change after construction and the
 * scratch buffers belong to a single call, so pieces can be filtered side by side as long as
 * `rows.row` allows concurrent calls.
 */
#include "libs/image/PngImageData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "libs/image/ParallelDeflate.h"

namespace Tq::Image::Detail {

namespace {

// The values are the type bytes that PNG stores in front of each row, and also the bit numbers in
// the masks of allowed filters.
enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

constexpr unsigned Bit(FilterType type) {
    return 1u << type;
}

// libpng's measure of how well a filtered row will compress: the sum of its bytes taken as
// signed distances from zero.
inline unsigned Cost(uint8_t v) {
    // Differences wrap modulo 256, so 255 counts as -1 and costs 1, while 128 costs the most.
    return v < 128 ? v : 256u - v;
}

// `a` is the byte to the left, `b` the one above, `c` the one above left; the distances are those
// of a + b - c from each. For 10, 20, 10 they are 10, 0 and 10, so `b` is taken. The tie order a,
// b, c is part of the PNG format: a decoder must arrive at the same choice.
inline uint8_t PaethPredictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Chooses each row's filter as libpng's writer does by default for 8-bit images: every allowed
// filter is tried and the one of lowest cost wins, the earlier on a tie.
class RowFilter {
  public:
    RowFilter(std::size_t rowBytes, std::size_t bpp, unsigned allowed)
        : n_(rowBytes), bpp_(bpp), allowed_(allowed), trial_(rowBytes), best_(rowBytes) {}

    // Writes the filter type and the filtered row (n + 1 bytes) to `out`; `prev` is the row
    // above, all zeros for the first row.
    void Filter(const uint8_t* prev, const uint8_t* raw, uint8_t* out) {
        if (allowed_ == Bit(kNone)) {
            out[0] = kNone;
            std::memcpy(out + 1, raw, n_);
            return;
        }
        FilterType bestType = kNone;
        const uint8_t* best = raw;
        std::size_t bestCost = SIZE_MAX;
        if ((allowed_ & Bit(kNone)) != 0) {
            bestCost = 0;
            for (std::size_t i = 0; i < n_; ++i) {
                bestCost += Cost(raw[i]);
            }
        }
        const auto consider = [&](FilterType type, std::size_t cost) {
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
                // The winner moves into best_ and the beaten buffer becomes the next trial, so two
                // buffers serve all the filters without copying. `best` is set after the swap
                // because the swap exchanges the storage.
                trial_.swap(best_);
                best = best_.data();
            }
        };
        if ((allowed_ & Bit(kSub)) != 0) {
            consider(kSub, Sub(raw));
        }
        if ((allowed_ & Bit(kUp)) != 0) {
            consider(kUp, Up(prev, raw));
        }
        if ((allowed_ & Bit(kAverage)) != 0) {
            consider(kAverage, Average(prev, raw));
        }
        if ((allowed_ & Bit(kPaeth)) != 0) {
            consider(kPaeth, Paeth(prev, raw));
        }
        out[0] = bestType;
        std::memcpy(out + 1, best, n_);
    }

  private:
    // Like the other filter methods, writes its candidate row to trial_ and returns the cost. The
    // first pixel has no left neighbour, which counts as zero, so its bytes stay as they are;
    // later bytes are compared with the same byte of the pixel before.
    std::size_t Sub(const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            d[i] = raw[i];
            cost += Cost(d[i]);
        }
        for (std::size_t i = bpp_; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] - raw[i - bpp_]);
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Up(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] - prev[i]);
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Average(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] - (prev[i] >> 1));
            cost += Cost(d[i]);
        }
        for (std::size_t i = bpp_; i < n_; ++i) {
            // The sum is formed as int, so it does not wrap before the halving: 250 and 251 give
            // 250.
            d[i] = static_cast<uint8_t>(raw[i] - ((raw[i - bpp_] + prev[i]) >> 1));
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Paeth(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            // With nothing to the left, `a` and `c` are zero and the predictor always comes out as
            // the byte above, so a plain subtraction does.
            d[i] = static_cast<uint8_t>(raw[i] - prev[i]);
            cost += Cost(d[i]);
        }
        for (std::size_t i = bpp_; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] -
                                        PaethPredictor(raw[i - bpp_], prev[i], prev[i - bpp_]));
            cost += Cost(d[i]);
        }
        return cost;
    }

    // Must be at least bpp_, since the filter methods handle the first pixel without checking the
    // row's length.
    std::size_t n_;
    std::size_t bpp_;
    unsigned allowed_;
    std::vector<uint8_t> trial_;
    std::vector<uint8_t> best_;
};

class FilteredRows {
  public:
    explicit FilteredRows(const PngRows& rows)
        : rows_(rows),
          rowBytes_(static_cast<std::size_t>(rows.width) *
                    static_cast<std::size_t>(rows.bytesPerPixel)) {
        allowed_ = Bit(kNone);
        if (rows.filtered) {
            allowed_ |= Bit(kSub) | Bit(kUp) | Bit(kAverage) | Bit(kPaeth);
            // As libpng: a single row has nothing above it, a single column nothing to its left.
            if (rows.height == 1) {
                allowed_ &= ~(Bit(kUp) | Bit(kAverage) | Bit(kPaeth));
            }
            if (rows.width == 1) {
                // An image of one pixel is left with kNone alone, which RowFilter copies without
                // trying anything.
                allowed_ &= ~(Bit(kSub) | Bit(kAverage) | Bit(kPaeth));
            }
        }
    }

    std::size_t FilteredRowBytes() const { return rowBytes_ + 1; }

    // Rows [y0, y1) filtered, into `out`.
    void Filter(int32_t y0, int32_t y1, Bytes& out) const {
        out.resize(static_cast<std::size_t>(y1 - y0) * FilteredRowBytes());
        RowFilter filter(rowBytes_, static_cast<std::size_t>(rows_.bytesPerPixel), allowed_);
        std::vector<uint8_t> prev(rowBytes_, 0);
        std::vector<uint8_t> raw(rowBytes_);
        // Filters work on the unfiltered row above, so it is read again from the source instead of
        // coming from the piece before; each piece can then be made on its own. For row 0 `prev`
        // stays all zeros.
        if (y0 > 0) {
            rows_.row(y0 - 1, prev.data());
        }
        uint8_t* dst = out.data();
        for (int32_t y = y0; y < y1; ++y, dst += FilteredRowBytes()) {
            rows_.row(y, raw.data());
            filter.Filter(prev.data(), raw.data(), dst);
            // The row just filtered becomes the row above; the other buffer is overwritten by the
            // next read.
            prev.swap(raw);
        }
    }

  private:
    const PngRows& rows_;
    std::size_t rowBytes_;
    unsigned allowed_ = 0;
};

}  // namespace

void DeflatePngRows(const PngRows& rows, int level, const std::function<void(ByteView)>& sink,
                    std::size_t pieceBytes, unsigned threads) {
    if (rows.width < 1 || rows.height < 1 || rows.bytesPerPixel < 1 || rows.bytesPerPixel > 4 ||
        !rows.row) {
        throw std::invalid_argument("DeflatePngRows: no rows");
    }
    const FilteredRows filtered(rows);
    // At least one row, even when a row is longer than pieceBytes. A row of 100 pixels at 3 bytes
    // takes 301 with its type byte, so 1000 bytes give 3 rows per piece, and a height of 10 gives
    // 4 pieces.
    const std::size_t rowsPerPiece =
        std::max<std::size_t>(1, pieceBytes / filtered.FilteredRowBytes());
    const auto height = static_cast<std::size_t>(rows.height);

    DeflatePieces pieces;
    pieces.count = (height + rowsPerPiece - 1) / rowsPerPiece;
    const auto firstRow = [&](std::size_t i) {
        // The cap shortens the last piece: in that example piece 3 covers rows [9, 10), not [9,
        // 12).
        return static_cast<int32_t>(std::min(i * rowsPerPiece, height));
    };
    // Captures locals by reference, so it must not be called after this function returns.
    pieces.piece = [&](std::size_t i, Bytes& out) {
        filtered.Filter(firstRow(i), firstRow(i + 1), out);
    };
    DeflateInPieces(pieces, level, threads == 0 ? DeflateThreads(pieces.count) : threads, sink);
}

}  // namespace Tq::Image::Detail
