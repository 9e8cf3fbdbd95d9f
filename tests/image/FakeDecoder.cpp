// Stands in for lumora-decoder in the tests of the decoder process: ends as LUMORA_FAKE_DECODER
// says, the ways a decoder on a hostile file can end.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

int main() {
    const char* how = std::getenv("LUMORA_FAKE_DECODER");
    const std::string mode = how != nullptr ? how : "";
    if (mode == "segv") {
        ::raise(SIGSEGV);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "hang") {
        for (;;) {
            ::pause();
        }
    } else if (mode == "garbage") {
        // Says it is done, over a result that is no result.
        const char junk[64] = "not a result";
        if (::pwrite(5, junk, sizeof junk, 0) != sizeof junk) {
            ::_exit(1);
        }
        uint32_t done[10] = {3};
        (void)::send(4, done, sizeof done, 0);
        ::_exit(0);
    } else if (mode == "greedy") {
        // Asks for a share larger than any image may take.
        int64_t check[5] = {1, 100000, 100000, int64_t{1} << 40, 0};
        (void)::send(4, check, 32, 0);
        for (;;) {
            ::pause();
        }
    }
    ::_exit(0);  // "silent": ends without a word
}
