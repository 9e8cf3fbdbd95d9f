// Decodes each input through Variety::LoadImageFile, the entry point of every file the program
// opens: the bytes are put in a memory file and loaded by its /proc path, so the fuzzer reaches
// the same checks (regular file, sniffing, size limits) as a photo on disk. Inputs of another
// kind than this target's are passed over, so that each target stays on its own decoder.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/common/TqException.h"
#include "libs/image/Variety.h"
#include "libs/image/codecs/raw/RawCodec.h"
#include "libs/image/io/DecoderProcess.h"
#include "libs/image/io/ImageFiles.h"

// dav1d (under libheif) keeps 40 bytes when it is handed a malformed AV1 stream: the system
// library's leak, not ours (every handle of libheif is released on every path here).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdav1d.so\n";
}

namespace {

using Tq::Image::Detail::FileKind;

constexpr FileKind kKind = FileKind::LUMORA_FUZZ_KIND;

int MemoryFile() {
    static const int fd = [] {
        const int made = ::memfd_create("lumora-fuzz-input", MFD_CLOEXEC);
        if (made < 0) {
            std::abort();
        }
        return made;
    }();
    return fd;
}

}  // namespace

// The decoders themselves are fuzzed here, never the helper process that shields a batch from
// them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Tq::Image::Detail::SetDecodingApart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Told as a load tells it: a TIFF-structured raw file is looked into, not only its magic.
    const Tq::Image::Detail::ReadAt read = [data, size](uint64_t offset, uint8_t* buffer,
                                                        std::size_t count) {
        if (offset >= size) {
            return std::size_t{0};
        }
        const std::size_t n = std::min<std::size_t>(count, size - offset);
        std::memcpy(buffer, data + offset, n);
        return n;
    };
    if (Tq::Image::Detail::SniffWithContent(data, size, read, size, {}) != kKind) {
        return -1;  // not kept in the corpus
    }
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0) {
        std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);
    try {
        const Tq::Raster::Bitmap image = Tq::Image::Variety::LoadImageFile(path);
        // Touch the result, so that a size that disagrees with the buffer shows up here.
        volatile uint8_t sink = image.Bits()[static_cast<std::size_t>(image.Stride()) *
                                                 static_cast<std::size_t>(image.Height()) -
                                             1];
        (void)sink;
    } catch (const Tq::Common::TqException&) {
        // A refused file is the expected outcome for most inputs.
    }
    return 0;
}
