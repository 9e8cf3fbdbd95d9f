/*
 * Builds the list of command-line options once, as data: a row carries an option's spelling, its
 * help and manual texts, sample values and, except for the two that show a text and exit, a
 * function that stores the value in BatchOptions. These functions return an empty string on
 * success or a message for the user, and they write to the options only after the value has passed
 * their checks, so a refused value leaves the settings as they were. Small helpers hold the common
 * checks; rows with rules of their own parse inside their lambda. Each function sees one value, so
 * rules that join two options are not tested here.
 */
#include "cli/Options.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>

#include "cli/Messages.h"
#include "cli/Values.h"
#include "engine/Methods.h"

namespace Tq::Application::Cli {

namespace {

// Helpers of the rows' apply functions.

std::string Folder(std::string& to, std::string_view name, std::string_view value) {
    // Only an empty value is refused. Whether the folder exists, or can be created, is not looked
    // at, so parsing the options does not touch the file system.
    if (value.empty()) {
        return Tr("%1 needs a folder", {name});
    }
    to = value;
    return {};
}

// The counterpart of Folder for options that name a file, with its own message. A value of "-"
// passes like any other name and is stored as it is; its meaning as a standard stream belongs to
// whoever reads the setting.
std::string File(std::string& to, std::string_view name, std::string_view value) {
    if (value.empty()) {
        return Tr("%1 needs a file", {name});
    }
    to = value;
    return {};
}

// Parses first and tests the bounds second, so that the user learns which of the two went wrong:
// text that is no number is quoted back, while a number outside the bounds is shown as it was
// understood, together with the bounds. Both bounds and name come from the row, and the same range
// should feed the row's texts.
std::string Count(int32_t& to, std::string_view name, std::string_view value, Range bounds) {
    const auto n = ParseInt(value);
    if (!n) {
        return Tr("%1 must be a whole number, not %2", {name, Quote(value)});
    }
    // The dereference relies on the test above: n holds a value from here on.
    if (!bounds.Contains(*n)) {
        return Tr("%1 %2 is out of bounds: %3", {name, Number(*n), BoundsText(bounds)});
    }
    to = *n;
    return {};
}

// Like Count, but for 64-bit sizes and without bounds: whatever ParseSize accepts is stored. The
// message spells out the accepted suffixes, so it has to change together with the parser.
std::string Size(uint64_t& to, std::string_view name, std::string_view value) {
    const auto size = ParseSize(value);
    if (!size) {
        return Tr("%1 must be a size in bytes (a whole number, optionally with K, M or G), not %2",
                  {name, Quote(value)});
    }
    to = *size;
    return {};
}

// Sets `to` to the value named `value`; false when none is.
template <typename T>
bool Choose(T& to, std::string_view value,
            std::initializer_list<std::pair<std::string_view, T>> choices) {
    // Names are compared whole and with regard to letter case, so "Last" does not match "last". On
    // a miss `to` keeps its value and the caller words the message. T is deduced from `to` alone,
    // since the braced pairs give the compiler nothing to deduce from; the setting must therefore
    // have exactly the type of the choices.
    for (const auto& [name, choice] : choices) {
        if (name == value) {
            to = choice;
            return true;
        }
    }
    return false;
}

// The methods' command-line names, from the method table.
std::string MethodNames(std::string_view separator) {
    std::string names;
    for (const MethodRow& method : Methods()) {
        // The separator goes before each name but the first, so the list has none at either end:
        // names a and b with "|" give a|b, and an empty table gives an empty string.
        names += names.empty() ? "" : separator;
        names += method.name;
    }
    return names;
}

// Rows are appended group by group: inputs, enhancement, output files, camera raw, running. The
// designated initialisers have to follow the order in which OptionRow declares its fields, or the
// code does not compile; a field left out takes its default. Short names are single characters
// that differ by letter case, so a new row needs one that no other row uses.
std::vector<OptionRow> MakeTable() {
    std::vector<OptionRow> table;
    // The manual field is man page source. It sits in raw strings so that the roff backslashes
    // stay as typed, and a line that begins with a dot is read as a request, so text must not be
    // wrapped to begin with one. The .TP inside this row opens a second entry, for INPUT, which is
    // an argument without a dash and so has no row of its own.
    table.push_back({
        .longName = "from",
        .value = "INDIR",
        .group = OptionGroup::inputs,
        .help = "folder of the images to enhance (as an INPUT\n"
                "folder)",
        .manual = R"~(.BI \-\-from " INDIR"
The folder of the images to enhance: the files directly in it, or its whole tree with
.BR \-\-recursive .
Hidden files (a name starting with a dot) and hidden folders in it are passed over; a
hidden file given by name as an
.I INPUT
is taken.
.TP
.IR INPUT ...
Image files or folders to enhance, beside
.BR \-\-from .
With
.BR \-o ,
exactly one file;
.B \-
then reads it from standard input.)~",
        .offer = Offer::folders,
        .apply = [](BatchOptions& o, std::string_view v) { return Folder(o.from, "--from", v); },
    });
    // The apply function repeats the option's name as a literal for its message, as the other rows
    // do: renaming an option means changing longName, that literal and the manual text together.
    // The refusals the manual describes, an existing file or an image extension, are not tested in
    // this function, which looks only for an empty value.
    table.push_back({
        .longName = "to",
        .value = "OUTDIR",
        .group = OptionGroup::inputs,
        .help = "folder to write into",
        .manual = R"~(.BI \-\-to " OUTDIR"
The folder to write into.
A name that is an existing file, or that ends in the extension of an image format
.RI ( out.jpg ),
is refused: one file is written with
.BR \-o .)~",
        .offer = Offer::folders,
        .apply = [](BatchOptions& o, std::string_view v) { return Folder(o.to, "--to", v); },
    });
    // The value is stored as text, "-" included. That standard output needs --format, and that
    // there must be exactly one input, cannot be decided from this value alone, because the other
    // options and inputs may still follow on the command line.
    table.push_back({
        .longName = "output",
        .shortName = 'o',
        .value = "OUT",
        .group = OptionGroup::inputs,
        .help = "write the one INPUT to the file OUT (- for\n"
                "standard output)",
        .manual = R"~(.BR \-o ", " \-\-output " \fIOUT\fP"
Write the one
.I INPUT
to exactly
.IR OUT ,
atomically, in the format of its extension (any letter case; also
.BR jpeg ,
.BR jpe ,
.BR tiff )
unless
.B \-\-format
is given.
.B \-o \-
writes standard output and needs
.BR \-\-format .
The input itself is never replaced.)~",
        .offer = Offer::files,
        .apply = [](BatchOptions& o, std::string_view v) { return File(o.output, "--output", v); },
    });
    // The entries of args fill %1, %2 and so on in both the help and the manual text. Taking the
    // default from defaultMaxInputSize keeps the two texts in step with the value in use. The
    // sizes in words are samples and no limit: the apply function takes any size that ParseSize
    // reads.
    table.push_back({
        .longName = "max-input-size",
        .value = "SIZE",
        .group = OptionGroup::inputs,
        .help = "the most - (standard input) may hold, in bytes\n"
                "or with K, M, G (default: %1)",
        .args = {SizeText(defaultMaxInputSize)},
        .manual = R"~(.BI \-\-max\-input\-size " SIZE"
The most standard input
.RB ( \- " as " INPUT )
may hold: a number of bytes, or a number followed by
.BR K ", " M " or " G
for 1024, 1024\(ha2 or 1024\(ha3 bytes (default: %1).
Standard input is saved to a private temporary folder before it is read; a longer stream is
refused, with a message naming the limit, and nothing is written.)~",
        .offer = Offer::words,
        .words = "1G 4G 16G",
        .apply = [](BatchOptions& o,
                    std::string_view v) { return Size(o.maxInputSize, "--max-input-size", v); },
    });
    // An empty value field marks a switch, an option that takes no argument. Its apply function
    // still has the common signature and leaves the second parameter unnamed because there is
    // nothing to read.
    table.push_back({
        .longName = "recursive",
        .shortName = 'r',
        .value = "",
        .group = OptionGroup::inputs,
        .help = "also enhance the images in subfolders, writing\n"
                "the same tree under OUTDIR (links to folders are\n"
                "not followed)",
        .manual = R"~(.BR \-r ", " \-\-recursive
Walk the subfolders of the input folders too, and write the same tree under
.IR OUTDIR .
Links to folders are not followed.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.recursive = true;
                // An explicit std::string is returned because the lambda's return type is deduced
                // from it; a bare pair of braces would not compile here. The empty string means
                // success.
                return std::string();
            },
    });
    // Stores the list's name only; the list is not opened while options are parsed. This lets
    // --null come before or after it, since how the entries are separated must be known by the
    // time the list is read.
    table.push_back({
        .longName = "files-from",
        .value = "LIST",
        .group = OptionGroup::inputs,
        .help = "also the files and folders named in LIST, one a\n"
                "line (- for standard input)",
        .manual = R"~(.BI \-\-files\-from " LIST"
Also take the files and folders named in the file
.IR LIST ,
one a line
.RB ( \-
reads the list from standard input).
A listed path that does not exist is skipped with a line on standard error.)~",
        .offer = Offer::files,
        .apply = [](BatchOptions& o,
                    std::string_view v) { return File(o.filesFrom, "--files-from", v); },
    });
    table.push_back({
        .longName = "null",
        .shortName = '0',
        .value = "",
        .group = OptionGroup::inputs,
        .help = "the paths in LIST end with NUL bytes, as from\n"
                "find -print0",
        .manual = R"~(.BR \-0 ", " \-\-null
The paths in
.I LIST
end with a NUL byte instead of a newline, as
.B find \-print0
writes them.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                // Sets a flag of its own rather than changing filesFrom, so the switch works in
                // either order with --files-from and does nothing to the name of the list.
                o.nulSeparated = true;
                return std::string();
            },
    });
    // Stores the folder as given, without making it absolute or comparing it with the inputs. The
    // refusal of inputs outside DIR needs the inputs themselves, which this function does not see.
    table.push_back({
        .longName = "base",
        .value = "DIR",
        .group = OptionGroup::inputs,
        .help = "write each input to OUTDIR/PATH, PATH being its\n"
                "folder relative to DIR (keeps a listed tree)",
        .manual = R"~(.BI \-\-base " DIR"
Write each input to
.IR OUTDIR / PATH ,
where
.I PATH
is its folder relative to
.IR DIR ,
so that a list made by
.BR find (1)
keeps its tree.
An input outside
.I DIR
is refused.)~",
        .offer = Offer::folders,
        .apply = [](BatchOptions& o, std::string_view v) { return Folder(o.base, "--base", v); },
    });
    // The part is given as K/N with K counted from 1, as people number machines, and is stored
    // counted from 0. The words field lists complete pairs up to four parts as samples; larger N
    // are accepted as far as shardCountRange allows.
    table.push_back({
        .longName = "shard",
        .value = "K/N",
        .group = OptionGroup::inputs,
        .help = "take only the K-th of N disjoint parts of the\n"
                "inputs (by a fixed hash of each output name), for\n"
                "runs on several machines into one OUTDIR",
        .manual = R"~(.BI \-\-shard " K" / N
Take only the
.IR K -th
(1 to
.IR N )
of
.I N
disjoint parts of the inputs.
An entry's part follows from a fixed hash of its output name relative to
.IR OUTDIR ,
never from the order of the list or the machine, and inputs that could share an output
name share a part: the
.I N
shards, run anywhere into one
.IR OUTDIR ,
write what one run writes.
For job arrays, indexed jobs and
.BR parallel (1).)~",
        .offer = Offer::words,
        .words = "1/2 2/2 1/3 2/3 3/3 1/4 2/4 3/4 4/4",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // Without a slash, find gives npos and substr(0, npos) is the whole text, so K may
                // well parse; the missing N is what then leads to the message.
                const auto slash = v.find('/');
                const auto k = ParseInt(v.substr(0, slash));
                // The test for npos is needed because npos + 1 wraps round to 0: substr would
                // return the whole text again, and a plain "3" would be taken for 3/3 instead of
                // being refused.
                const auto n =
                    slash == std::string_view::npos ? std::nullopt : ParseInt(v.substr(slash + 1));
                if (!k || !n) {
                    return Tr("--shard must be K/N, not %1", {Quote(v)});
                }
                // N is tested before K because the bounds of K are 1 to N. In the other order a
                // bad N would be reported as a fault of K, with bounds that make no sense.
                if (!shardCountRange.Contains(*n)) {
                    return Tr("--shard N %1 is out of bounds: %2",
                              {Number(*n), BoundsText(shardCountRange)});
                }
                // K has no fixed upper bound: for "5/4" the message gives the bounds 1 to 4, built
                // from the N just accepted.
                if (*k < 1 || *k > *n) {
                    return Tr("--shard K %1 is out of bounds: %2",
                              {Number(*k), BoundsText(Range(1, *n))});
                }
                // From here 1 <= K <= N holds, so K - 1 is not negative and both casts to unsigned
                // keep their values. "2/4" is stored as index 1 of 4, and "4/4" as index 3, the
                // last one.
                o.shard = {static_cast<uint32_t>(*k - 1), static_cast<uint32_t>(*n)};
                return std::string();
            },
    });
    // The example in the help shows the order of the parts: the input's extension joins the base
    // name with a dash, and the output format still supplies the real extension. Without the
    // switch, IMG_1.png and IMG_1.jpg would both ask for IMG_1.jpg.
    table.push_back({
        .longName = "keep-extension",
        .value = "",
        .group = OptionGroup::inputs,
        .help = "write BASE-EXT.FORMAT (IMG_1.png ->\n"
                "IMG_1-png.jpg), so that inputs differing only in\n"
                "extension all stay",
        .manual = R"~(.B \-\-keep\-extension
Put the input's extension into the output name, so that inputs differing only by extension
(such as
.I IMG_1.jpg
and
.IR IMG_1.png )
give different outputs.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.keepExtension = true;
                return std::string();
            },
    });
    // The policy names are spelled out in several places of this row: value, words, both texts,
    // the list given to Choose and the error message. A new policy has to be added to each of
    // them, as nothing ties them together at compile time.
    table.push_back({
        .longName = "on-clash",
        .value = "last|fail|keep-both",
        .group = OptionGroup::inputs,
        .help = "inputs with one output name: the last is written\n"
                "(default), nothing is written and the exit\n"
                "status is 1, or BASE-1.FORMAT, BASE-2.FORMAT...",
        .manual = R"~(.BR \-\-on\-clash " " last | fail | keep\-both
What happens to inputs that would give the same output, whichever folders they come from:
.B last
(the default) writes the last in listing order and reports the others as name clashes;
.B fail
reports them all and writes nothing, with exit status 1;
.B keep\-both
writes them all, the first as
.IR BASE . FORMAT
and the later ones as
.IR BASE \-1. FORMAT ,
.IR BASE \-2. FORMAT ...)~",
        .offer = Offer::words,
        .words = "last fail keep-both",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // Choose writes straight to the setting, but only on a match, so a misspelt name
                // leaves the earlier policy in force and the message alone reports it.
                if (!Choose(o.onClash, v,
                            {{"last", ClashPolicy::last},
                             {"fail", ClashPolicy::fail},
                             {"keep-both", ClashPolicy::keepBoth}})) {
                    return Tr("--on-clash must be last, fail or keep-both, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // Only records the wish. Output names depend on the format, the folders and other options that
    // may come later, so whether an output exists cannot be asked at this point.
    table.push_back({
        .longName = "skip-existing",
        .value = "",
        .group = OptionGroup::inputs,
        .help = "leave inputs whose output file already exists",
        .manual = R"~(.B \-\-skip\-existing
Leave out the inputs whose output file already exists: resumes an interrupted run.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.skipExisting = true;
                return std::string();
            },
    });
    // The value and words fields take their names from the method table, with "|" for display and
    // a space for the list of words, so they follow that table by themselves. The manual text and
    // the error message name the methods by hand and need an edit when a method is added or
    // renamed.
    table.push_back({
        .longName = "method",
        .value = MethodNames("|"),
        .group = OptionGroup::enhancement,
        .help = "the automatic correction of exposure, black\n"
                "and white (default), histogram equalisation, a\n"
                "gamma curve, the mean of the two, or\n"
                "equalisation tile by tile, blended between the\n"
                "tiles",
        .args = {Number(EnhanceConfig::recommendedContrastLimit)},
        .manual = R"~(.B \-\-method auto
The automatic correction (the default): from the photo's histogram alone it sets what a careful photographer
would, in linear light: the exposure (an underexposed photo is brought up until its highlights
reach white, an overexposed one with a pile of clipped highlights is taken down a little), the
black (a haze or a dull shot's raised black is taken off, and part of a veil off all three
colours alike, which gives back the colour it washed out), and a shoulder that rolls the
highlights off instead of clipping them. A photo that is already well exposed is left nearly as
it is. The hue of every pixel is kept;
.B \-\-strength
scales the correction, and the output range and the contrast limit are not read.
.TP
.BR \-\-method " " lumora | gamma | mixed
.B lumora
equalises the histogram (the default before the automatic correction; name it to get its
results);
.B gamma
applies a gamma curve;
.B mixed
takes the mean of the two.
.TP
.B \-\-method local
Equalises the picture tile by tile: each tile gets the contrast-limited equalisation of its own
intensities, and every pixel blends the curves of the four tiles around it, so that dark and
bright parts are each lifted in their own way without seams. The hue of every pixel is kept, as
with the other methods, and the output range and
.B \-\-strength
apply. Without
.B \-\-contrast\-limit
the recommended limit, %1, is used.)~",
        .offer = Offer::words,
        .words = MethodNames(" "),
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // The lookup uses the same table that supplies the names above, so a name that is
                // displayed is also one that is accepted. It gives a null pointer for an unknown
                // name, which has to be ruled out before the row is read.
                const MethodRow* method = FindMethod(v);
                if (method == nullptr) {
                    return Tr("--method must be auto, lumora, gamma, mixed or local, not %1",
                              {Quote(v)});
                }
                o.config.SetLumoraMethod(method->method);
                return std::string();
            },
    });
    // The default in the text is read from a freshly made EnhanceConfig, not written as a number,
    // so changing the default there changes the help and the manual too. The bounds come from the
    // same class for the same reason.
    table.push_back({
        .longName = "strength",
        .value = "P",
        .group = OptionGroup::enhancement,
        .help = "percent of the change applied, from %1 to %2\n"
                "(default %3)",
        .args = {Number(EnhanceConfig::strengthRange.Lower()),
                 Number(EnhanceConfig::strengthRange.Upper()), Number(EnhanceConfig().Strength())},
        .manual = R"~(.BI \-\-strength " P"
How much of the method's change is applied, in percent from %1 to %2 (default %3): the curve
becomes the unchanged picture plus
.I P
% of the difference, before it is rounded.)~",
        .offer = Offer::words,
        .words = "25 50 75 100",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // ParseInt reads digits alone, so the message asks for a whole number of percent:
                // 50 is meant, neither 0.5 nor "50%". The function tests the form of the value and
                // hands the number on to SetStrength.
                const auto n = ParseInt(v);
                if (!n) {
                    return Tr("--strength must be a whole number of percent, not %1", {Quote(v)});
                }
                o.config.SetStrength(*n);
                return std::string();
            },
    });
    // The third argument is the recommended limit, which is not the default: without this option
    // the limit is off for the histogram methods, and the local method uses the recommended one,
    // as its manual entry says. Both rows read the same constant, so the two texts agree.
    table.push_back({
        .longName = "contrast-limit",
        .value = "L|off",
        .group = OptionGroup::enhancement,
        .help = "the equalisation's steepest slope, L from %1 to %2:\n"
                "lower keeps flat areas calm; %3 is recommended;\n"
                "off (default) except for the local method",
        .args = {Number(EnhanceConfig::contrastLimitRange.Lower()),
                 Number(EnhanceConfig::contrastLimitRange.Upper()),
                 Number(EnhanceConfig::recommendedContrastLimit)},
        .manual = R"~(.BR \-\-contrast\-limit " " \fIL\fP | off
Limits the slope of the equalisation (and so of the mixed and the local method) to about
.I L
times that of a straight line, from %1 to %2: the histogram is clipped at
.I L
times its mean count and the excess spread over every level. Flat dark areas, such as a night
sky, stay dark and smooth instead of turning into grey noise. %3 is recommended (measured by
.BR bench/quality );
.B off
(the default) leaves the equalisation unlimited.)~",
        .offer = Offer::words,
        .words = "off 2 3 4",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // The word is tested before the number is parsed, because "off" is not a number
                // and would end in the error below. Inside the settings, off is stored as a limit
                // of 0.
                if (v == "off") {
                    o.config.SetContrastLimit(0.0);
                    return std::string();
                }
                // A limit may have a fraction, such as 2.5, hence ParseReal where the whole-number
                // options use ParseInt.
                const auto limit = ParseReal(v);
                if (!limit) {
                    return Tr("--contrast-limit must be off or a number, not %1", {Quote(v)});
                }
                // 0 would mean off inside the settings; on the command line that is spelled "off".
                if (!EnhanceConfig::contrastLimitRange.Contains(*limit)) {
                    return Tr("--contrast-limit %1 is out of bounds: %2",
                              {Number(*limit), BoundsText(EnhanceConfig::contrastLimitRange)});
                }
                o.config.SetContrastLimit(*limit);
                return std::string();
            },
    });
    // Placeholders are numbered by their place in args, not by where they appear in the text: the
    // help begins with %3x%4, the default columns and rows, and gives the bounds %1 and %2
    // afterwards. Reordering args would silently swap these numbers.
    table.push_back({
        .longName = "tiles",
        .value = "COLSxROWS",
        .group = OptionGroup::enhancement,
        .help = "the local method's tiles (default %3x%4), each\n"
                "count from %1 to %2",
        .args = {Number(EnhanceConfig::tileCountRange.Lower()),
                 Number(EnhanceConfig::tileCountRange.Upper()),
                 Number(EnhanceConfig().Tiles().columns), Number(EnhanceConfig().Tiles().rows)},
        .manual = R"~(.BI \-\-tiles " COLUMNS" x ROWS
The tiles of the local method (default %3x%4), each count from %1 to %2; a picture with fewer
pixels across or down gets fewer tiles.)~",
        .offer = Offer::words,
        .words = "4x4 8x8 16x16",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // Splits at the first lower-case x: "8x6" gives 8 columns and 6 rows. Whatever
                // follows that x goes to ParseInt in one piece, so a second x ends up in the text
                // for the rows and is not split off.
                const auto x = v.find('x');
                const auto columns =
                    x == std::string_view::npos ? std::nullopt : ParseInt(v.substr(0, x));
                // With no x both halves are empty, and the guard also keeps x + 1 from wrapping to
                // 0, which would read the whole text as the number of rows.
                const auto rows =
                    x == std::string_view::npos ? std::nullopt : ParseInt(v.substr(x + 1));
                if (!columns || !rows) {
                    return Tr("--tiles must be COLUMNSxROWS, such as 8x8, not %1", {Quote(v)});
                }
                // Columns and rows are set in one call, after both have parsed, so a value with
                // one good half changes neither count.
                o.config.SetTiles({*columns, *rows});
                return std::string();
            },
    });
    // Four bounds are needed because LOWER and UPPER each have a range of their own: %1 and %2
    // belong to the lower limit, %3 and %4 to the upper.
    table.push_back({
        .longName = "output-range",
        .value = "keep|full|LOWER:UPPER",
        .group = OptionGroup::enhancement,
        .help = "where the equalisation spreads the intensities:\n"
                "the image's own range (default), 0:255, or LOWER\n"
                "from %1 to %2 and UPPER from %3 to %4",
        .args = {Number(EnhanceConfig::lowerLimitRange.Lower()),
                 Number(EnhanceConfig::lowerLimitRange.Upper()),
                 Number(EnhanceConfig::upperLimitRange.Lower()),
                 Number(EnhanceConfig::upperLimitRange.Upper())},
        .manual = R"~(.BR \-\-output\-range " " keep | full | \fILOWER\fP:\fIUPPER\fP
Where the equalisation spreads the intensities:
.B keep
(the default) the image's own range,
.B full
0:255, or
.IR LOWER : UPPER ,
with
.I LOWER
from %1 to %2 and
.I UPPER
from %3 to %4.)~",
        .offer = Offer::words,
        .words = "keep full 0:255",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // The two words are tried before ParseRange, so that only text which is neither of
                // them is read as a pair of limits. Anything left over gets the message that names
                // all three forms.
                if (v == "keep") {
                    o.config.SetIntensityOutputMethod(IntensityOutputType::keepIntensity);
                } else if (v == "full") {
                    o.config.SetIntensityOutputMethod(IntensityOutputType::outputFullRange);
                } else if (const auto range = ParseRange(v)) {
                    // A pair needs two calls: one to choose the manual method and one to store the
                    // limits. A later "keep" or "full" changes the method alone and does not reset
                    // the limits stored here.
                    o.config.SetIntensityOutputMethod(IntensityOutputType::manualRange);
                    o.config.SetLimits(*range);
                } else {
                    return Tr("--output-range must be keep, full or LOWER:UPPER, not %1",
                              {Quote(v)});
                }
                return std::string();
            },
    });
    // The sample list has only "auto", as a gamma value is a matter of taste within the bounds
    // shown. Those bounds are put into the texts from gammaRange.
    table.push_back({
        .longName = "gamma",
        .value = "auto|VALUE",
        .group = OptionGroup::enhancement,
        .help = "gamma estimated for each image (default) or\n"
                "VALUE from %1 to %2",
        .args = {Number(EnhanceConfig::gammaRange.Lower()),
                 Number(EnhanceConfig::gammaRange.Upper())},
        .manual = R"~(.BR \-\-gamma " " auto | \fIVALUE\fP
.B auto
(the default) estimates the gamma of each image;
.I VALUE
sets it, from %1 to %2.)~",
        .offer = Offer::words,
        .words = "auto",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                if (v == "auto") {
                    o.config.SetIsAutoGamma(true);
                } else if (const auto gamma = ParseReal(v)) {
                    // The estimate is on by default, so setting a value has to switch it off as
                    // well. The flag is set in both branches, so with a repeated option the last
                    // one decides: "auto" after "1.5" brings the estimate back.
                    o.config.SetIsAutoGamma(false);
                    o.config.SetGamma(*gamma);
                } else {
                    return Tr("--gamma must be auto or a number, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // A setting separate from --gamma: giving limits does not switch off the automatic estimate,
    // and the texts say they concern a set gamma. The two options can be given in either order,
    // since neither apply function reads what the other has stored.
    table.push_back({
        .longName = "gamma-limits",
        .value = "LOWER:UPPER",
        .group = OptionGroup::enhancement,
        .help = "the domain of a set gamma (default 0:255):\n"
                "LOWER from %1 to %2, UPPER from %3 to %4",
        .args = {Number(EnhanceConfig::gammaLowerLimitRange.Lower()),
                 Number(EnhanceConfig::gammaLowerLimitRange.Upper()),
                 Number(EnhanceConfig::gammaUpperLimitRange.Lower()),
                 Number(EnhanceConfig::gammaUpperLimitRange.Upper())},
        .manual = R"~(.BI \-\-gamma\-limits " LOWER" : UPPER
The domain of a set gamma (default 0:255):
.I LOWER
from %1 to %2,
.I UPPER
from %3 to %4.)~",
        .offer = Offer::words,
        .words = "0:255",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // ParseRange does the splitting and reports failure as an empty optional, so a
                // missing half and text that is no number get the same message, which shows the
                // expected form.
                const auto range = ParseRange(v);
                if (!range) {
                    return Tr("--gamma-limits must be LOWER:UPPER, not %1", {Quote(v)});
                }
                o.config.SetGammaLimits(*range);
                return std::string();
            },
    });
    // The names of the formats come from the image library's own list, in three layouts: with "|"
    // for the usage, with spaces round it for the manual, and with blanks for the words. Only the
    // manual uses %1; the help names the default and the extra spellings by hand.
    table.push_back({
        .longName = "format",
        .value = Tq::Image::ImageFileTypeNames("|", "|"),
        .group = OptionGroup::outputFiles,
        .help = "output format (default jpg; jpeg, jpe and tiff\n"
                "too, in any letter case)",
        .args = {Tq::Image::ImageFileTypeNames(" | ", " | ")},
        .manual = R"~(.BR \-\-format " " %1
The output format (default
.BR jpg ;
.BR jpeg ,
.B jpe
and
.B tiff
are accepted too, in any letter case).
JPEG and BMP hold no transparency: such images are laid on white.)~",
        .offer = Offer::words,
        .words = Tq::Image::ImageFileTypeNames(" ", " "),
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // The lookup goes by alias, so spellings such as jpeg and tiff are accepted
                // although the list of names in the message gives the formats themselves.
                const auto type = Tq::Image::ImageFileTypeFromAlias(v);
                if (!type) {
                    // The two separators make the list read as a sentence, in the manner of "a, b
                    // or c".
                    const std::string names = Tq::Image::ImageFileTypeNames(", ", " or ");
                    return Tr("--format must be %1, not %2", {names, Quote(v)});
                }
                o.format = *type;
                // Needed because format already has a default: its value alone cannot tell an
                // explicit "--format jpg" from no option at all. The difference matters with -o,
                // where the extension of OUT decides unless a format was given.
                o.formatGiven = true;
                return std::string();
            },
    });
    // The default shown is read from a fresh BatchOptions and the bounds from qualityRange, the
    // same range that Count tests below, so the text and the check cannot drift apart.
    table.push_back({
        .longName = "quality",
        .value = "N",
        .group = OptionGroup::outputFiles,
        .help = "JPEG, WebP, AVIF and JPEG XL quality from %1 to %2\n"
                "(default %3)",
        .args = {Number(qualityRange.Lower()), Number(qualityRange.Upper()),
                 Number(BatchOptions().quality)},
        .manual = R"~(.BI \-\-quality " N"
The quality of JPEG, WebP, AVIF and JPEG XL output, from %1 to %2 (default %3).)~",
        .offer = Offer::words,
        .words = "50 75 85 90 92 95 100",
        .apply = [](BatchOptions& o,
                    std::string_view v) { return Count(o.quality, "--quality", v, qualityRange); },
    });
    // Kept as a flag beside the quality rather than as a special quality value: --quality keeps
    // its number for the formats that have no lossless form here, and the two options may come in
    // either order.
    table.push_back({
        .longName = "lossless",
        .value = "",
        .group = OptionGroup::outputFiles,
        .help = "WebP and JPEG XL: keep every pixel exactly",
        .manual = R"~(.B \-\-lossless
Write WebP and JPEG XL output losslessly, whatever
.BR \-\-quality .)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.lossless = true;
                return std::string();
            },
    });
    // The rule in the texts, 444 from quality 90 upwards and 420 below, describes what "auto"
    // leads to. It is not worked out here, since the quality and the kind of input may not be
    // known yet; the row stores the choice as automatic.
    table.push_back({
        .longName = "chroma",
        .value = "auto|444|422|420",
        .group = OptionGroup::outputFiles,
        .help = "JPEG colour resolution; auto (default): a JPEG\n"
                "input's own, else 444 at quality 90 and above,\n"
                "420 below",
        .manual = R"~(.BR \-\-chroma " " auto | 444 | 422 | 420
The colour resolution of JPEG output.
.B auto
(the default) keeps the sampling of a JPEG input; other inputs get 4:4:4 at
.B \-\-quality
90 and above and 4:2:0 below.)~",
        .offer = Offer::words,
        .words = "auto 444 422 420",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                using Tq::Image::JpegChroma;
                // The digits are names, not numbers: they are compared as text, so "0444" and
                // "4:4:4" are refused. The inner pairs tie each name to its enumerator, so their
                // order does not matter.
                if (!Choose(o.chroma, v,
                            {{"auto", JpegChroma::automatic},
                             {"444", JpegChroma::s444},
                             {"422", JpegChroma::s422},
                             {"420", JpegChroma::s420}})) {
                    return Tr("--chroma must be auto, 444, 422 or 420, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // The help is broken by hand with \n so that its lines stay short beside the option column,
    // while the manual text may wrap anywhere, as the man page formatter fills the lines again.
    // What a depth means differs by format, which is why the row stores the wish and not a number
    // of bits.
    table.push_back({
        .longName = "depth",
        .value = "auto|8|16",
        .group = OptionGroup::outputFiles,
        .help = "bits per sample: auto (default) keeps a 16-bit\n"
                "input's 16 bits where the format holds them (PNG,\n"
                "TIFF, JPEG XL; AVIF at 12), 8 makes every output\n"
                "8-bit, 16 writes those at full depth; the other\n"
                "formats get 8",
        .manual = R"~(.BR \-\-depth " " auto | 8 | 16
The bits per sample of the output.
.B auto
(the default) keeps the 16 bits of a 16-bit PNG, TIFF or JPEG XL input, of a 10- or 12-bit
HEIF/AVIF input and of a camera raw file's development in PNG, TIFF and JPEG XL output (16
bits) and AVIF output (12 bits); the
image is then enhanced at 16 bits, with the curve read between its 256 levels, so that a
stretched gradient shows no bands.
.B 8
writes every output at 8 bits (a 16-bit input is still enhanced at 16 bits, then reduced with
rounding);
.B 16
writes PNG, TIFF and JPEG XL at 16 bits and AVIF at 12, an 8-bit input widened.
JPEG, GIF, BMP and WebP output is always 8-bit.
An 8-bit input gives the same bytes whatever this option says, unless it is
.BR 16 .)~",
        .offer = Offer::words,
        .words = "auto 8 16",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                using Tq::Image::OutputDepth;
                // As with --chroma, "8" and "16" are matched as text. That keeps values such as 12
                // out, although AVIF output is written at 12 bits when the choice is 16.
                if (!Choose(o.depth, v,
                            {{"auto", OutputDepth::automatic},
                             {"8", OutputDepth::eight},
                             {"16", OutputDepth::sixteen}})) {
                    return Tr("--depth must be auto, 8 or 16, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // The switch has an effect only where 16-bit samples are reduced to 8, so it can be given for
    // a mixed batch: 8-bit inputs come out as they would without it. It does not itself ask for
    // 8-bit output; --depth and the format decide that.
    table.push_back({
        .longName = "dither",
        .value = "",
        .group = OptionGroup::outputFiles,
        .help = "a 16-bit image written at 8 bits gets a fixed\n"
                "ordered pattern instead of plain rounding",
        .manual = R"~(.B \-\-dither
A 16-bit image written at 8 bits gets a fixed 8x8 ordered pattern in place of plain rounding,
which breaks up the last level step of smooth gradients. The pattern has no seed: the same
input always gives the same bytes. 8-bit inputs are not changed by it.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.dither = true;
                return std::string();
            },
    });
    // The order of the names, fast before full, says nothing about the default. The default is the
    // value that BatchOptions starts with, and this row changes it only when the option is given.
    // Half the width and half the height leave a quarter of the pixels: 6000x4000 becomes
    // 3000x2000.
    table.push_back({
        .longName = "raw-develop",
        .value = "fast|full",
        .group = OptionGroup::cameraRaw,
        .help = "developed at full size (default), or fast: at\n"
                "half the width and height, about four times\n"
                "quicker",
        .manual = R"~(.BR \-\-raw\-develop " " fast | full
How camera raw files are developed:
.B full
(the default) at the sensor's size, or
.B fast
at half its width and height, each pixel made from one 2\(mu2 block of the mosaic without
demosaicing, about four times quicker.
The full size is the default because the result is the photo itself: nothing of the camera's
resolution is lost unless asked for.)~",
        .offer = Offer::words,
        .words = "fast full",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                using Tq::Image::RawDevelop;
                if (!Choose(o.rawDevelop, v,
                            {{"fast", RawDevelop::fast}, {"full", RawDevelop::full}})) {
                    return Tr("--raw-develop must be fast or full, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // Concerns pairs within one folder that share a base name. It is separate from --on-clash: the
    // file left out is reported as paired and not as a name clash, so a policy of "fail" is not
    // meant to stop a run over such pairs.
    table.push_back({
        .longName = "prefer",
        .value = "raw|rendered",
        .group = OptionGroup::cameraRaw,
        .help = "of a camera raw file and a JPEG, HEIF or TIFF of\n"
                "the same name in one folder (RAW+JPEG), enhance\n"
                "the raw file (default) or the camera's rendered\n"
                "image; the other is reported as paired and not\n"
                "written",
        .manual = R"~(.BR \-\-prefer " " raw | rendered
Of a camera raw file and a JPEG, HEIF or TIFF image with the same base name in one folder
(a camera's RAW+JPEG pair), enhance the raw file (the default: more bits, no camera
processing) or the camera's rendered image.
The other file of the pair is reported with the status
.B paired
and not written; it is no name clash.
With
.B \-\-keep\-extension
both are written, each under its own name.)~",
        .offer = Offer::words,
        .words = "raw rendered",
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // An unknown word leaves the preference as it was, and the message repeats the two
                // names, which must match the pairs given to Choose.
                if (!Choose(
                        o.prefer, v,
                        {{"raw", PairPreference::raw}, {"rendered", PairPreference::rendered}})) {
                    return Tr("--prefer must be raw or rendered, not %1", {Quote(v)});
                }
                return std::string();
            },
    });
    // The help has no placeholder: args serves the manual text alone, which gives the bounds as %1
    // and %2. The default is described in words because it depends on the machine and the
    // process's CPU quota, so no fixed number could be printed.
    table.push_back({
        .longName = "jobs",
        .shortName = 'j',
        .value = "N",
        .group = OptionGroup::running,
        .help = "files enhanced at once (default: the cores this\n"
                "process may use, CPU quota included)",
        .args = {Number(jobsRange.Lower()), Number(jobsRange.Upper())},
        .manual = R"~(.BR \-j ", " \-\-jobs " \fIN\fP"
The number of files enhanced at once, from %1 to %2 (default: the number of cores this
process may use: its CPU affinity, and no more than its control group's CPU quota,
.I cpu.max
rounded up).
The cores left over go to each file's own work: with one file at a time on two cores, a
photo is analysed and enhanced on the second core while the first decodes and encodes it,
and a PNG is compressed on both. Each file is flushed to disk and named while the next one
is being read. With several jobs the largest photos start first (by the pixel count in their
headers, else by their size), and once fewer files remain than jobs the files still running
get the free cores; outputs, messages and JSON lines keep the listing order.)~",
        .offer = Offer::cores,
        .apply = [](BatchOptions& o,
                    std::string_view v) { return Count(o.jobs, "--jobs", v, jobsRange); },
    });
    // Another row whose args are read by the manual only. The default again is no number, as it
    // follows from the cores that the jobs leave over and can grow while files finish.
    table.push_back({
        .longName = "threads-per-image",
        .value = "N",
        .group = OptionGroup::running,
        .help = "threads for each file's own work (default: the\n"
                "cores left over by the jobs)",
        .args = {Number(threadsPerImageRange.Lower()), Number(threadsPerImageRange.Upper())},
        .manual = R"~(.BI \-\-threads\-per\-image " N"
The threads of each file's own work, from %1 to %2 (default: the cores left over by the
jobs, and more of them as files end), for callers that run many processes side by side.
JPEG XL's and the HEIF decoder's own threads follow it too.
The outputs are the same bytes whatever the number.)~",
        .offer = Offer::cores,
        .apply =
            [](BatchOptions& o, std::string_view v) {
                // Bounds are tested against threadsPerImageRange alone. The product of jobs and
                // threads is not looked at, as the number of jobs may be given later or left to
                // its default.
                return Count(o.threadsPerImage, "--threads-per-image", v, threadsPerImageRange);
            },
    });
    // Sets a flag and nothing more, so the settings for folders, names and clashes stay the same
    // as for a real run and the printed plan can follow from them.
    table.push_back({
        .longName = "dry-run",
        .value = "",
        .group = OptionGroup::running,
        .help = "print what would be written, clashes and skips\n"
                "included, and write nothing",
        .manual = R"~(.B \-\-dry\-run
Print what would be written, with the clashes and skips, and write nothing.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.dryRun = true;
                return std::string();
            },
    });
    // The texts describe an output format that other programs parse: the field names, the status
    // words and the input order are promises to them. A new status has to be added to the help and
    // the manual here. The manual also explains the base64 fields, which appear only for names
    // that are not valid UTF-8.
    table.push_back({
        .longName = "json",
        .value = "",
        .group = OptionGroup::running,
        .help = "on stdout, one JSON object a line for each input,\n"
                "in input order (type \"file\": input, status,\n"
                "output, message) and a summary (type \"summary\");\n"
                "status is written, failed, skipped, not-image or\n"
                "clash or paired (planned: in a dry run, or left\n"
                "out by a stop); output is null unless written",
        .manual = R"~(.B \-\-json
Print one JSON object per input on standard output (with at least
.BR input ,
.B status
\(em one of
.BR written ,
.BR failed ,
.BR skipped ,
.BR not\-image ,
.BR clash ,
.B paired
\(em
.B output
and
.BR message ),
then one summary object, one object a line, in input order whichever file finishes first.
.B output
is null unless the file was written (in a dry run: would be).
Progress stays on standard error.
Every string is valid UTF\-8: a file name that is valid UTF\-8 is written as it is (with
JSON's escapes); in one that is not, each invalid byte becomes U+FFFD and the object gets
.B input_bytes
(or
.BR output_bytes )
holding the name's exact bytes in base64 (RFC 4648, padded), present only then.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                // Turning JSON on does not touch quiet or verbose: the objects go to standard
                // output and progress to standard error, so the switches can be combined.
                o.json = true;
                return std::string();
            },
    });
    // Leaves out progress and the summary but not problems: failures are still reported. It is a
    // flag apart from verbose, and neither switch clears the other, so both can be set at once and
    // their order on the command line leaves no trace.
    table.push_back({
        .longName = "quiet",
        .shortName = 'q',
        .value = "",
        .group = OptionGroup::running,
        .help = "no progress and no summary; failures, skips and\n"
                "clashes still reported",
        .manual = R"~(.BR \-q ", " \-\-quiet
No progress and no summary; failures are still reported.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.quiet = true;
                return std::string();
            },
    });
    // The lower-case v; the upper-case V belongs to --version. A lookup of short names must
    // therefore respect letter case.
    table.push_back({
        .longName = "verbose",
        .shortName = 'v',
        .value = "",
        .group = OptionGroup::running,
        .help = "a line on stderr for every input with its outcome",
        .manual = R"~(.BR \-v ", " \-\-verbose
One line on standard error for every input with its outcome.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.verbose = true;
                return std::string();
            },
    });
    // The manual explains why the times in a line need not add up to the time for the file: the
    // analysis and the curve can run beside the decoder and encoder, so some of the spans overlap.
    table.push_back({
        .longName = "timings",
        .value = "",
        .group = OptionGroup::running,
        .help = "on stderr, where each written file's time went",
        .manual = R"~(.B \-\-timings
For each file written, one line on standard error saying where its time went: loading,
the analysis, building the curve, encoding, applying the curve, and flushing and naming
the file. The analysis and the curve run beside the decoder and the encoder; the line
says whether on a thread of their own, and how long the codec waited for them.)~",
        .apply =
            [](BatchOptions& o, std::string_view) {
                o.timings = true;
                return std::string();
            },
    });
    // This row and the next have no apply function: they store nothing in BatchOptions, and the
    // program shows a text and exits instead. Code that walks the table must handle them before it
    // calls apply, because the field is null. They have rows all the same so that both appear in
    // the texts with the other options.
    table.push_back({
        .longName = "help",
        .shortName = 'h',
        .value = "",
        .group = OptionGroup::running,
        .help = "show this text and exit",
        .manual = R"~(.BR \-h ", " \-\-help
Show the usage and exit.)~",
        .offer = Offer::stop,
        .apply = nullptr,
    });
    table.push_back({
        .longName = "version",
        .shortName = 'V',
        .value = "",
        .group = OptionGroup::running,
        .help = "show the version and exit",
        .manual = R"~(.BR \-V ", " \-\-version
Show the version and exit.)~",
        .offer = Offer::stop,
        .apply = nullptr,
    });
    return table;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so the span stays valid
// for callers and the strings in its rows can be referred to freely. The language makes the first
// call safe when several threads arrive together. The vector is const and so does not grow later,
// which would move its rows under the spans already handed out.
std::span<const OptionRow> OptionTable() {
    static const std::vector<OptionRow> table = MakeTable();
    return table;
}

}  // namespace Tq::Application::Cli
