// lumora-decoder: decodes one file handed over by a Lumora program, in a sandbox, and returns the
// image through shared memory (libs/image/io/DecoderProcess.h). Not meant to be run by hand.

#include <unistd.h>

#include "libs/image/io/DecoderProcess.h"

int main(int argc, char** argv) {
    // _exit: nothing more runs once the result is out (no exit handlers, no leak check that
    // would need calls the sandbox refuses).
    ::_exit(Tq::Image::Detail::RunDecoderHelper(argc, argv));
}
