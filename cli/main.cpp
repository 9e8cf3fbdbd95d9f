/*
 * Turns the program's arguments into one of four outcomes: help or version text on stdout, a usage
 * error on stderr with exitUsage, or a batch run whose return value becomes the exit status.
 */
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "cli/BatchRun.h"
#include "cli/CommandLine.h"
#include "cli/Messages.h"
#include "cli/NameText.h"

using namespace Tq::Application::Cli;

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const ParseResult parsed = ParseArguments(args);

    if (std::holds_alternative<ShowHelp>(parsed)) {
        std::fputs(UsageText().c_str(), stdout);
        return exitAllWritten;
    }
    if (std::holds_alternative<ShowVersion>(parsed)) {
        std::printf("%s %s\n", std::string(programName).c_str(), LUMORA_VERSION);
        return exitAllWritten;
    }
    if (const auto* error = std::get_if<UsageError>(&parsed)) {
        const std::string name(programName);
        std::string tryHelp = Tr("Try '%s --help' for more information.\n");
        // The name goes in by search and replace, so the text from Tr never serves as a format
        // string; without a %s it is printed unchanged.
        if (const std::size_t at = tryHelp.find("%s"); at != std::string::npos) {
            tryHelp.replace(at, 2, name);
        }
        std::fprintf(stderr, "%s: %s\n%s", name.c_str(), OneLine(error->message).c_str(),
                     tryHelp.c_str());
        return exitUsage;
    }
    return RunBatch(std::get<BatchOptions>(parsed));
}
