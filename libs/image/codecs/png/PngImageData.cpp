/*
 * Turns image rows into PNG filtered rows and has them compressed piece by piece. DeflatePngRows
 * cuts the height into runs of whole rows and hands DeflateInPieces a callback that produces the
 * filtered bytes of a run when asked. That callback goes through FilteredRows, which fetches raw
 * rows and gives them to a RowFilter created for that call. A run fetches the row above its first
 * one again, so its bytes do not depend on which run was filtered before it. The calls share just
 * the constant FilteredRows and the caller's row source.
 */
#include "libs/image/codecs/png/PngImageData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "libs/image/codecs/png/ParallelDeflate.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#define LUMORA_PNG_FILTER_SSE
#endif

namespace Tq::Image::Detail {

namespace {

// The values are written as the first byte of each filtered row and double as bit positions for
// Bit, so they must stay as the PNG format numbers them.
enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

constexpr unsigned Bit(FilterType type) {
    return 1u << type;
}

// libpng's measure of how well a filtered row will compress: the sum of its bytes taken as
// signed distances from zero.
inline unsigned Cost(uint8_t v) {
    // 3 costs 3, 254 (that is, -2) costs 2, and 128 costs 128, the most a byte can.
    return v < 128 ? v : 256u - v;
}

// Picks the neighbour (left, above, above left) nearest to a + b - c. With a = 100, b = 110, c =
// 105 the distances are 5, 5 and 0, so c is taken. Ties go to a, then b: a decoder repeats this
// choice, so the order must not change.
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
    // A row must hold at least one pixel, because the filters handle the first bpp bytes without
    // checking them against the row's length.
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
        // None needs no buffer: the winner points at the raw row until a filter beats it.
        const uint8_t* best = raw;
        std::size_t bestCost = SIZE_MAX;
        if ((allowed_ & Bit(kNone)) != 0) {
            bestCost = 0;
            for (std::size_t i = 0; i < n_; ++i) {
                bestCost += Cost(raw[i]);
            }
        }
        // The filter has already filled trial_ when this runs, since its cost is an argument.
        // Swapping keeps the winner in best_ without a copy and leaves the beaten buffer to be
        // overwritten by the next filter.
        const auto consider = [&](FilterType type, std::size_t cost) {
            if (cost < bestCost) {
                bestCost = cost;
                bestType = type;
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
    // Each filter: the first pixel alone (nothing to its left), then 16 bytes at a time where
    // SSE4.1 is there, then the rest one by one.
    std::size_t Sub(const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            d[i] = raw[i];
            cost += Cost(d[i]);
        }
        std::size_t i = bpp_;
#ifdef LUMORA_PNG_FILTER_SSE
        Accumulator sum;
        // The filters read raw neighbours, not filtered ones, so 16 bytes can be done together
        // even when a pixel is shorter. For 40 bytes at 3 a pixel, blocks start at 3 and 19, and
        // bytes 35 to 39 are left to the loop below.
        for (; i + 16 <= n_; i += 16) {
            sum.Store(d + i, _mm_sub_epi8(Load(raw + i), Load(raw + i - bpp_)));
        }
        cost += sum.Total();
#endif
        for (; i < n_; ++i) {
            // The difference wraps modulo 256: 5 - 250 is stored as 11.
            d[i] = static_cast<uint8_t>(raw[i] - raw[i - bpp_]);
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Up(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        // The neighbour is above, not to the left, so the first pixel needs no separate loop.
        std::size_t i = 0;
#ifdef LUMORA_PNG_FILTER_SSE
        Accumulator sum;
        for (; i + 16 <= n_; i += 16) {
            sum.Store(d + i, _mm_sub_epi8(Load(raw + i), Load(prev + i)));
        }
        cost += sum.Total();
#endif
        for (; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] - prev[i]);
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Average(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            // The missing left pixel counts as zero, which leaves half of the byte above.
            d[i] = static_cast<uint8_t>(raw[i] - (prev[i] >> 1));
            cost += Cost(d[i]);
        }
        std::size_t i = bpp_;
#ifdef LUMORA_PNG_FILTER_SSE
        Accumulator sum;
        // For 4 and 7 the rounded-up mean is 6; their lowest bits differ, so 1 is taken off to
        // give 5, as the shift in the scalar loop does.
        const __m128i one = _mm_set1_epi8(1);
        for (; i + 16 <= n_; i += 16) {
            const __m128i a = Load(raw + i - bpp_);
            const __m128i b = Load(prev + i);
            // The rounded-up mean, less the carry that rounding added.
            const __m128i mean =
                _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            sum.Store(d + i, _mm_sub_epi8(Load(raw + i), mean));
        }
        cost += sum.Total();
#endif
        for (; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] - ((raw[i - bpp_] + prev[i]) >> 1));
            cost += Cost(d[i]);
        }
        return cost;
    }

    std::size_t Paeth(const uint8_t* prev, const uint8_t* raw) {
        uint8_t* d = trial_.data();
        std::size_t cost = 0;
        for (std::size_t i = 0; i < bpp_; ++i) {
            // With left and above left both zero the predictor comes out as the byte above.
            d[i] = static_cast<uint8_t>(raw[i] - prev[i]);
            cost += Cost(d[i]);
        }
        std::size_t i = bpp_;
#ifdef LUMORA_PNG_FILTER_SSE
        Accumulator sum;
        for (; i + 16 <= n_; i += 16) {
            const __m128i a = Load(raw + i - bpp_);
            const __m128i b = Load(prev + i);
            const __m128i c = Load(prev + i - bpp_);
            // Bytes are widened to 16 bits because the distances reach 510. Each prediction is one
            // of the input bytes, so packing back to 8 bits loses nothing.
            const __m128i zero = _mm_setzero_si128();
            const __m128i predicted = _mm_packus_epi16(
                PaethPredictor16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                 _mm_unpacklo_epi8(c, zero)),
                PaethPredictor16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                 _mm_unpackhi_epi8(c, zero)));
            sum.Store(d + i, _mm_sub_epi8(Load(raw + i), predicted));
        }
        cost += sum.Total();
#endif
        for (; i < n_; ++i) {
            d[i] = static_cast<uint8_t>(raw[i] -
                                        PaethPredictor(raw[i - bpp_], prev[i], prev[i - bpp_]));
            cost += Cost(d[i]);
        }
        return cost;
    }

#ifdef LUMORA_PNG_FILTER_SSE
    static __m128i Load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    // Stores filtered bytes and adds up their Cost: |byte as signed| is Cost (128 included).
    struct Accumulator {
        __m128i total = _mm_setzero_si128();
        void Store(uint8_t* out, __m128i filtered) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), filtered);
            // The absolute value of -128 stays 0x80, which the sum then reads as unsigned 128.
            // Each half of the register gathers eight bytes into its own 64-bit total.
            total = _mm_add_epi64(total, _mm_sad_epu8(_mm_abs_epi8(filtered), _mm_setzero_si128()));
        }
        std::size_t Total() const {
            return static_cast<std::size_t>(_mm_cvtsi128_si64(total)) +
                   static_cast<std::size_t>(_mm_extract_epi64(total, 1));
        }
    };

    // PaethPredictor on eight 16-bit lanes.
    static __m128i PaethPredictor16(__m128i a, __m128i b, __m128i c) {
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_abs_epi16(bc);
        const __m128i pb = _mm_abs_epi16(ac);
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
        // Strict comparisons keep the scalar tie order: c replaces b only when strictly nearer,
        // and a gives way only when strictly farther than the nearer of the two.
        const __m128i bOrC = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        return _mm_blendv_epi8(a, bOrC, _mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)));
    }
#endif

    std::size_t n_;
    std::size_t bpp_;
    unsigned allowed_;
    std::vector<uint8_t> trial_;
    std::vector<uint8_t> best_;
};

// Unchanged after construction, and Filter keeps its buffers local, so several threads may call it
// at once.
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
                // Of the full mask 31, a single row keeps 3 (None, Sub) and a single column 5
                // (None, Up). A one-pixel image keeps 1, which takes RowFilter's plain copy.
                allowed_ &= ~(Bit(kSub) | Bit(kAverage) | Bit(kPaeth));
            }
        }
    }

    std::size_t FilteredRowBytes() const { return rowBytes_ + 1; }

    // Rows [y0, y1) filtered, into `out`.
    void Filter(int32_t y0, int32_t y1, Bytes& out) const {
        out.resize(static_cast<std::size_t>(y1 - y0) * FilteredRowBytes());
        RowFilter filter(rowBytes_, static_cast<std::size_t>(rows_.bytesPerPixel), allowed_);
        // Zeros stand for the row above the image; a later piece replaces them with the real row.
        std::vector<uint8_t> prev(rowBytes_, 0);
        std::vector<uint8_t> raw(rowBytes_);
        if (y0 > 0) {
            rows_.row(y0 - 1, prev.data());
        }
        uint8_t* dst = out.data();
        for (int32_t y = y0; y < y1; ++y, dst += FilteredRowBytes()) {
            rows_.row(y, raw.data());
            filter.Filter(prev.data(), raw.data(), dst);
            // The raw row becomes the next one's row above. The old buffer is reused uncleared, so
            // the row source must write every byte.
            prev.swap(raw);
        }
    }

  private:
    // Held by reference: the PngRows must outlive this object.
    const PngRows& rows_;
    std::size_t rowBytes_;
    unsigned allowed_ = 0;
};

}  // namespace

void DeflatePngRows(const PngRows& rows, int level, const std::function<void(ByteView)>& sink,
                    std::size_t pieceBytes, unsigned threads) {
    if (rows.width < 1 || rows.height < 1 || rows.bytesPerPixel < 1 || rows.bytesPerPixel > 8 ||
        !rows.row) {
        throw std::invalid_argument("DeflatePngRows: no rows");
    }
    const FilteredRows filtered(rows);
    // A row of 4000 pixels at 3 bytes takes 12001 bytes filtered, so a piece of 1048576 bytes
    // holds 87 rows. The minimum of 1 covers rows longer than a piece and keeps the division below
    // from being by zero.
    const std::size_t rowsPerPiece =
        std::max<std::size_t>(1, pieceBytes / filtered.FilteredRowBytes());
    const auto height = static_cast<std::size_t>(rows.height);

    DeflatePieces pieces;
    // Rounded up: 3000 rows at 87 a piece make 35 pieces, the last of 42 rows.
    pieces.count = (height + rowsPerPiece - 1) / rowsPerPiece;
    const auto firstRow = [&](std::size_t i) {
        // The cap makes the end of the last piece the image height: 35 * 87 is 3045, cut to 3000.
        return static_cast<int32_t>(std::min(i * rowsPerPiece, height));
    };
    // Captures locals by reference, so it must not be called once this function has returned.
    pieces.piece = [&](std::size_t i, Bytes& out) {
        filtered.Filter(firstRow(i), firstRow(i + 1), out);
    };
    DeflateInPieces(pieces, level, threads == 0 ? DeflateThreads(pieces.count) : threads, sink);
}

}  // namespace Tq::Image::Detail
