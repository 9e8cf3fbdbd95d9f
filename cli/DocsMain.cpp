// lumora-batch-docs TEMPLATE OUT VERSION [ja]: writes OUT from TEMPLATE with the option table's
// parts put in, so that the manual pages and the completion never restate an option by hand.
// Each of @OPTIONS@ (the manual's option entries), @COMPLETION_CASES@ (the completion's case
// arms) and @COMPLETION_WORDS@ (its option words) is replaced where it stands, as is
// @PROJECT_VERSION@. "ja" makes the manual's entries Japanese.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "cli/Messages.h"
#include "cli/Options.h"

using namespace Tq::Application::Cli;

namespace {

void ReplaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fputs("usage: lumora-batch-docs TEMPLATE OUT VERSION [ja]\n", stderr);
        return 2;
    }
    const bool japanese = argc == 5 && std::string_view(argv[4]) == "ja";
    SetCatalogueLanguage(japanese ? "ja" : "");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "lumora-batch-docs: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The manual's entries end with a newline of their own: the marker takes its line.
    ReplaceAll(text, "@OPTIONS@\n", ManualOptions(japanese));
    ReplaceAll(text, "@COMPLETION_CASES@\n", CompletionCases());
    ReplaceAll(text, "@COMPLETION_WORDS@", CompletionWords());
    ReplaceAll(text, "@PROJECT_VERSION@", argv[3]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "lumora-batch-docs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
