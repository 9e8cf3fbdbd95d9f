#pragma once

// Keeps the C libraries that the codecs call from writing to stderr themselves (libjxl prints
// "decode.cc:NNNN: missing input" and the like for damaged files, with no hook to stop it): while
// a QuietStderr lives on any thread, descriptor 2 leads to /dev/null. The program's own messages
// go to ProgramStderr(), a copy of the real stderr made before the first silence, so they are
// never lost nor interleaved with the silence.

#include <string_view>

namespace Tq::Common {

class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;
};

// The descriptor of the process's real stderr, whatever a QuietStderr does to descriptor 2.
int ProgramStderr();

// Writes all of `text` to ProgramStderr(), retrying short writes; errors are ignored (a closed
// stderr must not stop a batch).
void WriteProgramStderr(std::string_view text);

}  // namespace Tq::Common
