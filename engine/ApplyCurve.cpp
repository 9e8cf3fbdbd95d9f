#include "engine/ApplyCurve.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/EnhanceConfig.h"
#include "engine/LocalCurves.h"
#include "engine/PixelLayout.h"
#include "engine/RecordErrors.h"
#include "libs/common/Parallelism.h"
#include "libs/common/TqException.h"

namespace Tq::Application::Engine {

namespace {

using Detail::CurveByte;
using Detail::Layout;
using Tq::Raster::BitmapLock;
using Tq::Raster::ImageLockMode;

// The per-pixel formula, f = curve[m] / m for the brightest byte m and each colour byte c
// written as clamp(Round(c * f)), depends only on (m, c) with c <= m. So it is evaluated once
// per pair with exactly those float64 operations, and the pixel loop only looks bytes up: the
// same bytes as the formula at a fraction of the cost (one division and three roundings per
// pixel otherwise). Row m = 0 holds the black pixel, which stays black.
struct CurveTables {
    alignas(64) uint8_t scaled[256][256];
    uint8_t index[256];
    // Two index bytes at a time (the low byte first): half the lookups of the indexed pass.
    uint16_t indexPairs[65536];

    // Only the tables the layout reads are filled. With a common black b > 0 the colour bytes
    // are max(c - b, 0) * curve[m] / (m - b) for m > b (below it the formula without it): the
    // brightest byte still becomes curve[m], and the differences between the bytes, which fix
    // the hue angle, are all scaled by one factor.
    CurveTables(std::span<const double> curve, Layout layout, double commonBlack = 0.0) {
        if (layout == Layout::index8) {
            for (std::size_t v = 0; v < 256; ++v) {
                index[v] = CurveByte(curve[v]);
            }
            for (std::size_t high = 0; high < 256; ++high) {
                for (std::size_t low = 0; low < 256; ++low) {
                    indexPairs[high << 8 | low] =
                        static_cast<uint16_t>(index[high] << 8 | index[low]);
                }
            }
            return;
        }
        std::memset(scaled, 0, sizeof(scaled));
        for (int m = 1; m < 256; ++m) {
            const auto level = static_cast<double>(m);
            if (commonBlack > 0.0 && level > commonBlack) {
                const double f = curve[static_cast<std::size_t>(m)] / (level - commonBlack);
                for (int c = 0; c <= m; ++c) {
                    scaled[m][c] =
                        CurveByte(std::max(0.0, static_cast<double>(c) - commonBlack) * f);
                }
                continue;
            }
            const double f = curve[static_cast<std::size_t>(m)] / level;
            for (int c = 0; c <= m; ++c) {
                scaled[m][c] = CurveByte(static_cast<double>(c) * f);
            }
        }
    }
};

// Maps rows [y0, y1) in place. The bytes the formula leaves alone (the fourth byte of a 32-bit
// pixel, the row's trailing bytes) are never written. Each stretch is read before it is written.
template <Layout L>
void ApplyRows(uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t y0, int32_t y1,
               const CurveTables& tables) {
    constexpr auto pixelSize = static_cast<std::size_t>(Detail::PixelSize(L));
    const auto w = static_cast<std::size_t>(width);
    // The brightest bytes of a stretch of pixels are found first by a loop the compiler
    // vectorises; the lookups then run without the per-pixel comparisons.
    constexpr std::size_t stretch = 512;
    uint8_t brightest[stretch];
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = scan0 + y * stride;
        for (std::size_t x0 = 0; x0 < w; x0 += stretch) {
            const std::size_t n = std::min(stretch, w - x0);
            uint8_t* d = row + x0 * pixelSize;
            if constexpr (L == Layout::bgrx32) {
                Detail::BrightestBytes<L>(d, n, brightest);
                for (std::size_t x = 0; x < n; ++x) {
                    uint32_t v;
                    std::memcpy(&v, d + 4 * x, 4);
                    const uint8_t* scaled = tables.scaled[brightest[x]];
                    const uint32_t out =
                        uint32_t{scaled[v & 0xFF]} | (uint32_t{scaled[(v >> 8) & 0xFF]} << 8) |
                        (uint32_t{scaled[(v >> 16) & 0xFF]} << 16) | (v & 0xFF000000u);
                    std::memcpy(d + 4 * x, &out, 4);
                }
            } else if constexpr (L == Layout::bgr24) {
                Detail::BrightestBytes<L>(d, n, brightest);
                for (std::size_t x = 0; x < n; ++x) {
                    uint8_t* p = d + 3 * x;
                    const uint8_t* scaled = tables.scaled[brightest[x]];
                    p[0] = scaled[p[0]];
                    p[1] = scaled[p[1]];
                    p[2] = scaled[p[2]];
                }
            } else {
                std::size_t x = 0;
                for (; x + 8 <= n; x += 8) {
                    uint64_t v;
                    std::memcpy(&v, d + x, 8);
                    const uint64_t out = uint64_t{tables.indexPairs[v & 0xFFFF]} |
                                         (uint64_t{tables.indexPairs[(v >> 16) & 0xFFFF]} << 16) |
                                         (uint64_t{tables.indexPairs[(v >> 32) & 0xFFFF]} << 32) |
                                         (uint64_t{tables.indexPairs[v >> 48]} << 48);
                    std::memcpy(d + x, &out, 8);
                }
                for (; x < n; ++x) {
                    d[x] = tables.index[d[x]];
                }
            }
        }
    }
}

void ApplyLayout(Layout layout, uint8_t* scan0, std::ptrdiff_t stride, int32_t width, int32_t y0,
                 int32_t y1, const CurveTables& tables) {
    switch (layout) {
        case Layout::bgr24:
            ApplyRows<Layout::bgr24>(scan0, stride, width, y0, y1, tables);
            break;
        case Layout::bgrx32:
            ApplyRows<Layout::bgrx32>(scan0, stride, width, y0, y1, tables);
            break;
        case Layout::index8:
            ApplyRows<Layout::index8>(scan0, stride, width, y0, y1, tables);
            break;
        case Layout::rejected:
            break;
    }
}

void CheckCurve(std::span<const double> curve) {
    if (curve.size() < 256) {
        throw std::length_error("The enhance curve has fewer than 256 entries.");
    }
}

[[noreturn]] void ThrowApplyError(const Tq::Common::Failure& cause) {
    using Tq::Common::Reason;
    throw Tq::Common::TqException(Tq::Common::Failure(Reason::applyEnhanceCurve).Wrapping(cause));
}

}  // namespace

struct CurveApplication::Held {
    Layout layout = Layout::rejected;
    uint8_t* scan0 = nullptr;
    std::ptrdiff_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<BitmapLock> lock;
    std::unique_ptr<CurveTables> tables;
    std::unique_ptr<TileCurves> local;
};

void CurveApplication::Hold(Bitmap& bmp, const std::function<void(Held&)>& prepare) {
    // A null image has nothing to lock and is left alone, as an unknown layout is.
    if (bmp.IsNull()) {
        return;
    }
    const Layout layout = Detail::LayoutOf(bmp.Format());
    const auto error = Detail::RecordErrors([&] {
        auto lock = std::make_unique<BitmapLock>(bmp, ImageLockMode::ReadWrite);
        if (layout == Layout::rejected) {
            return;
        }
        Held held;
        held.layout = layout;
        held.scan0 = lock->Scan0();
        held.stride = lock->Stride();
        held.width = bmp.Width();
        held.height = bmp.Height();
        prepare(held);
        // Only a fully prepared application holds the lock and applies anything.
        held.lock = std::move(lock);
        *held_ = std::move(held);
    });
    if (error) {
        ThrowApplyError(*error);
    }
}

CurveApplication::CurveApplication(Bitmap& bmp, std::span<const double> curve, double commonBlack)
    : held_(std::make_unique<Held>()) {
    Hold(bmp, [&](Held& held) {
        CheckCurve(curve);
        held.tables = std::make_unique<CurveTables>(curve, held.layout, commonBlack);
    });
}

CurveApplication::CurveApplication(Bitmap& bmp, Range limits, TileGrid tiles, CurveShape shape)
    : held_(std::make_unique<Held>()) {
    Hold(bmp, [&](Held& held) {
        held.local = std::make_unique<TileCurves>(held.layout, held.scan0, held.stride, held.width,
                                                  held.height, limits, tiles, shape);
    });
}

CurveApplication::CurveApplication(Bitmap& bmp, const TileHistograms& counted, Range limits,
                                   CurveShape shape)
    : held_(std::make_unique<Held>()) {
    Hold(bmp, [&](Held& held) {
        if (counted.PixelLayout() != held.layout || counted.Width() != held.width ||
            counted.Height() != held.height) {
            throw std::invalid_argument("The tiles were counted on another picture.");
        }
        held.local = std::make_unique<TileCurves>(counted, limits, shape);
    });
}

std::unique_ptr<const TileHistograms> CountTiles(const Bitmap& bmp, TileGrid grid) {
    const Layout layout = Detail::LayoutOf(bmp.Format());
    if (bmp.IsNull() || layout == Layout::rejected) {
        return nullptr;
    }
    const BitmapLock lock(bmp, ImageLockMode::ReadOnly);
    return std::make_unique<const TileHistograms>(layout, lock.Scan0(), lock.Stride(), bmp.Width(),
                                                  bmp.Height(), grid);
}

CurveApplication::~CurveApplication() = default;
CurveApplication::CurveApplication(CurveApplication&&) noexcept = default;

void CurveApplication::ApplyRows(int32_t y0, int32_t y1) const {
    const Held& h = *held_;
    if (h.local) {
        h.local->ApplyRows(h.scan0, h.stride, y0, y1);
    } else if (h.layout != Layout::rejected) {
        ApplyLayout(h.layout, h.scan0, h.stride, h.width, y0, y1, *h.tables);
    }
}

void CurveApplication::ApplyAll() const {
    const Held& h = *held_;
    if (h.layout == Layout::rejected) {
        return;
    }
    Tq::Common::RunBands(Tq::Common::SplitRows(h.height, h.stride),
                         [&](int32_t, int32_t y0, int32_t y1) { ApplyRows(y0, y1); });
}

void ApplyEnhanceCurveInPlace(Bitmap& bmp, std::span<const double> curve) {
    // Every failure comes before the first byte is written, so a failed call leaves bmp as it
    // was.
    CurveApplication(bmp, curve).ApplyAll();
}

Bitmap ApplyEnhanceCurve(const Bitmap& bmp, std::span<const double> curve, double commonBlack) {
    if (bmp.IsNull()) {
        return Bitmap();
    }
    const Layout layout = Detail::LayoutOf(bmp.Format());
    // A format the curve leaves alone is copied whole. For the others the bands below write
    // every byte of the copy.
    Bitmap copy = layout == Layout::rejected ? Bitmap(bmp) : Bitmap(bmp, Tq::Raster::forOverwrite);
    const auto error = Detail::RecordErrors([&] {
        const BitmapLock sourceLock(bmp, ImageLockMode::ReadOnly);
        if (layout == Layout::rejected) {
            return;
        }
        // Either every band is written or an error is raised.
        CheckCurve(curve);
        const BitmapLock copyLock(copy, ImageLockMode::WriteOnly);
        const std::ptrdiff_t stride = sourceLock.Stride();
        const auto tables = std::make_unique<CurveTables>(curve, layout, commonBlack);
        // The copy, then the curve in place, a few rows at a time: the rows are still in the
        // first-level cache when the curve rewrites them, so the copy costs little more than the
        // in-place pass. Each thread takes a band of the image.
        const int32_t chunkRows = std::max<int32_t>(1, static_cast<int32_t>(32768 / stride));
        const auto copyAndApply = [&](int32_t, int32_t begin, int32_t end) {
            for (int32_t y0 = begin; y0 < end; y0 += chunkRows) {
                const int32_t y1 = std::min(end, y0 + chunkRows);
                std::memcpy(copyLock.Scan0() + y0 * stride, sourceLock.Scan0() + y0 * stride,
                            static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(stride));
                ApplyLayout(layout, copyLock.Scan0(), stride, bmp.Width(), y0, y1, *tables);
            }
        };
        Tq::Common::RunBands(Tq::Common::SplitRows(bmp.Height(), stride), copyAndApply);
    });
    if (error) {
        ThrowApplyError(*error);
    }
    return copy;
}

}  // namespace Tq::Application::Engine
