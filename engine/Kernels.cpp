#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/PixelLayout.h"
#include "libs/common/CpuDispatch.h"

namespace Tq::Application::Engine::Detail {

// Kept this plain so that the compiler vectorises each copy for its instruction set.

LUMORA_CPU_CLONES void BrightestOfBgrx32(const uint8_t* src, std::size_t count, uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        const auto b = static_cast<uint8_t>(v);
        const auto g = static_cast<uint8_t>(v >> 8);
        const auto r = static_cast<uint8_t>(v >> 16);
        out[x] = std::max(std::max(b, g), r);
    }
}

LUMORA_CPU_CLONES void BrightestOfBgr24(const uint8_t* src, std::size_t count, uint8_t* out) {
    for (std::size_t x = 0; x < count; ++x) {
        const uint8_t* p = src + 3 * x;
        out[x] = std::max(std::max(p[0], p[1]), p[2]);
    }
}

}  // namespace Tq::Application::Engine::Detail
