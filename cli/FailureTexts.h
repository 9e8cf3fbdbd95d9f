#pragma once

// The command line's words for the failure reasons (libs/common/Failure.h): one table per
// language, keyed by the code. The engine's steps read as plain sentences here; the numbers
// they carry are the window's.

#include <span>
#include <string>

#include "batch/pipeline/BatchJob.h"
#include "libs/common/Failure.h"

namespace Tq::Application::Cli {

struct ReasonText {
    Tq::Common::Reason reason;
    const char* text;  // %1, %2... the arguments, then the cause (see FailureText)
};

std::span<const ReasonText> EnglishReasons();
std::span<const ReasonText> JapaneseReasons();  // in MessagesJa.cpp

// `failure` in the language of the messages.
std::string ShownFailure(const Tq::Common::Failure& failure);

// Why the item was not written, in the language of the messages.
std::string ShownReason(const JobItem& item);

}  // namespace Tq::Application::Cli
