// HEIF images derived from others (grid, overlay, identity): libheif decodes them onto a canvas
// of their own declared size, which the primary item's `ispe` does not bound. A file whose canvas,
// inputs or alpha would pass the byte budget is refused from its boxes with little memory; small
// grids and overlays still decode to their canvas.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ImageTestSupport.h"
#include "libs/common/TqException.h"
#include "libs/image/Variety.h"

namespace Tq::Image::Test {
namespace {

// Builds small HEIF files box by box, loads them in a child process and checks the message or size
// reported and how much memory the load took. MakeTile encodes one real AV1 image and lifts out
// its coded bytes; MakeHeif wraps them in a file whose items, references and declared sizes come
// from a table row. Declared sizes can therefore be huge while the file stays tiny. The child
// process turns an abort into a failed row and lets memory growth be measured for that load.
constexpr long kMiB = 1024;  // in the kB of ru_maxrss

// Keeps the low 16 bits only: 70000 would be written as 4464. GridData and OverlayData switch to
// PutBe32 for sizes above 0xFFFF.
void PutBe16(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The size field counts its own four bytes and the four of the type, so a 16-byte body gives 24.
// `type` must have at least four characters.
Bytes MakeBox(const char* type, const Bytes& body) {
    Bytes out;
    PutBe32(out, static_cast<uint32_t>(8 + body.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Puts the version byte and 24-bit flags in front of the body, where MakeBox counts them in the
// size.
Bytes MakeFullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& body) {
    Bytes head = {version, static_cast<uint8_t>(flags >> 16), static_cast<uint8_t>(flags >> 8),
                  static_cast<uint8_t>(flags)};
    head.insert(head.end(), body.begin(), body.end());
    return MakeBox(type, head);
}

// The body of the first box of `type` found anywhere in `file` (a plain search: the fixture is
// libheif's own small output).
Bytes BoxBody(const Bytes& file, const char* type) {
    // Starts at 4 because the size field stands in the four bytes before the type.
    for (std::size_t i = 4; i + 4 <= file.size(); ++i) {
        if (std::equal(type, type + 4, file.begin() + static_cast<std::ptrdiff_t>(i))) {
            const std::size_t size = std::size_t{file[i - 4]} << 24 |
                                     std::size_t{file[i - 3]} << 16 |
                                     std::size_t{file[i - 2]} << 8 | file[i - 1];
            // Guards against the same four letters turning up inside other data: the size in front
            // must cover the header and end within the file. With the type at 28 and size 20, the
            // box spans 24 to 44 and the body 32 to 44.
            if (size >= 8 && i - 4 + size <= file.size()) {
                return Bytes(file.begin() + static_cast<std::ptrdiff_t>(i + 4),
                             file.begin() + static_cast<std::ptrdiff_t>(i - 4 + size));
            }
        }
    }
    ADD_FAILURE() << "no " << type << " box";
    return {};
}

// A 16 x 16 AV1 image as libheif writes it: its coded data and its decoder configuration.
struct CodedTile {
    Bytes data;
    Bytes av1C;
};

CodedTile MakeTile() {
    // Encoded once per process and copied out on later calls. The test builds its file before
    // starting the child, so this encoding is not part of the load being measured.
    static const CodedTile tile = [] {
        const ScratchDir dir;
        Variety::SaveAsImageFile(dir / "tile", ImageFileType::avif,
                                 Gradient(16, 16, PixelFormat::Format24bppRgb), SaveOptions{});
        const Bytes file = ReadBytes(dir / "tile");
        return CodedTile{BoxBody(file, "mdat"), BoxBody(file, "av1C")};
    }();
    return tile;
}

// One item of a HEIF file under construction.
struct FakeItem {
    const char* type;                 // "av01", "grid", "iovl", "iden"
    Bytes data;                       // a derived item's data, kept in 'idat'
    // Item numbers counted from 1, in the order the derived item uses its inputs. They may repeat,
    // or name an item that does not exist.
    std::vector<uint16_t> derived;    // 'dimg' references
    // Written as given and never checked against the data, which is how a row declares a false
    // size.
    uint32_t ispeW = 16, ispeH = 16;  // the 'ispe' it declares
    // 0 can mean "none" because item numbers start at 1.
    uint16_t alphaOf = 0;             // an 'auxl' reference: the alpha of that item
};

// A HEIF file whose primary item is item 1 of `items` (numbered from 1); every "av01" item holds
// the coded tile.
Bytes MakeHeif(const std::vector<FakeItem>& items) {
    const CodedTile tile = MakeTile();
    // Builds the whole meta box for a given file offset of the coded data. It runs twice, as that
    // offset depends on the box's own size.
    auto meta = [&](uint32_t mdatStart) {
        Bytes hdlr(4, 0);
        hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
        // Twelve reserved bytes and the terminator of an empty name.
        hdlr.resize(hdlr.size() + 13, 0);
        Bytes pitm;
        PutBe16(pitm, 1);
        Bytes iloc = {0x44, 0x00};  // 4-byte offsets and lengths, no base offset
        PutBe16(iloc, static_cast<uint32_t>(items.size()));
        Bytes idat;
        Bytes iinf;
        PutBe16(iinf, static_cast<uint32_t>(items.size()));
        Bytes iref;
        // Properties are referred to by their place in ipco, counted from 1: av1C is 1, auxC is 2,
        // and the ispe of item n (from 0) is 3 + n. Adding one in front shifts all the indexes
        // written below.
        Bytes ipco = MakeBox("av1C", tile.av1C);
        Bytes ipma;
        PutBe32(ipma, static_cast<uint32_t>(items.size()));
        Bytes auxC(4, 0);
        const char* urn = "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
        // The + 1 copies the terminating zero, which the string in this box needs.
        auxC.insert(auxC.end(), urn, urn + std::char_traits<char>::length(urn) + 1);
        // The first four bytes are left out because MakeFullBox writes version and flags itself.
        const Bytes auxCBox = MakeFullBox("auxC", 0, 0, Bytes(auxC.begin() + 4, auxC.end()));
        ipco.insert(ipco.end(), auxCBox.begin(), auxCBox.end());
        for (std::size_t n = 0; n < items.size(); ++n) {
            const FakeItem& item = items[n];
            const auto id = static_cast<uint16_t>(n + 1);
            const bool coded = std::string(item.type) == "av01";
            PutBe16(iloc, id);
            PutBe16(iloc, coded ? 0 : 1);  // construction method: file offset, or idat
            // Data reference 0, meaning this same file; the next field says that one extent
            // follows.
            PutBe16(iloc, 0);
            PutBe16(iloc, 1);
            // For a derived item the offset is the length of idat so far, so this has to come
            // before its data is appended. Coded items all point at the same mdat bytes.
            PutBe32(iloc, coded ? mdatStart : static_cast<uint32_t>(idat.size()));
            PutBe32(iloc, static_cast<uint32_t>(coded ? tile.data.size() : item.data.size()));
            idat.insert(idat.end(), item.data.begin(), item.data.end());
            Bytes infe;
            PutBe16(infe, id);
            PutBe16(infe, 0);
            infe.insert(infe.end(), item.type, item.type + 4);
            infe.push_back(0);
            // Flag 1 marks an item as hidden, so only the primary item is offered as a picture.
            const Bytes entry = MakeFullBox("infe", 2, id == 1 ? 0 : 1, infe);
            iinf.insert(iinf.end(), entry.begin(), entry.end());
            if (!item.derived.empty()) {
                Bytes ref;
                PutBe16(ref, id);
                PutBe16(ref, static_cast<uint32_t>(item.derived.size()));
                for (const uint16_t to : item.derived) {
                    PutBe16(ref, to);
                }
                const Bytes box = MakeBox("dimg", ref);
                iref.insert(iref.end(), box.begin(), box.end());
            }
            if (item.alphaOf != 0) {
                Bytes ref;
                // The reference goes from the alpha item to the image it belongs to, not the other
                // way round.
                PutBe16(ref, id);
                PutBe16(ref, 1);
                PutBe16(ref, item.alphaOf);
                const Bytes box = MakeBox("auxl", ref);
                iref.insert(iref.end(), box.begin(), box.end());
            }
            Bytes ispe;
            PutBe32(ispe, item.ispeW);
            PutBe32(ispe, item.ispeH);
            const Bytes ispeBox = MakeFullBox("ispe", 0, 0, ispe);
            ipco.insert(ipco.end(), ispeBox.begin(), ispeBox.end());
            // An association byte has seven bits for the index and its top bit for "essential", so
            // this layout holds at most 125 items (3 + 124 = 127).
            const auto ispeIndex = static_cast<uint8_t>(3 + n);  // after av1C and auxC
            PutBe16(ipma, id);
            Bytes associations = {ispeIndex};
            if (coded) {
                associations.push_back(0x81);  // av1C, essential
            }
            if (item.alphaOf != 0) {
                // Property 2 is auxC, which says that the auxiliary image is alpha.
                associations.push_back(2);
            }
            ipma.push_back(static_cast<uint8_t>(associations.size()));
            ipma.insert(ipma.end(), associations.begin(), associations.end());
        }
        // The handler box goes first in meta, as the file format requires.
        Bytes body = MakeFullBox("hdlr", 0, 0, hdlr);
        for (const Bytes& box : {MakeFullBox("pitm", 0, 0, pitm), MakeFullBox("iloc", 1, 0, iloc),
                                 MakeFullBox("iinf", 0, 0, iinf), MakeFullBox("iref", 0, 0, iref),
                                 MakeBox("iprp",
                                         [&] {
                                             Bytes iprp = MakeBox("ipco", ipco);
                                             const Bytes map = MakeFullBox("ipma", 0, 0, ipma);
                                             iprp.insert(iprp.end(), map.begin(), map.end());
                                             return iprp;
                                         }()),
                                 MakeBox("idat", idat)}) {
            body.insert(body.end(), box.begin(), box.end());
        }
        return MakeFullBox("meta", 0, 0, body);
    };
    Bytes ftypBody = {'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f', 'm', 'i', 'f', '1'};
    Bytes out = MakeBox("ftyp", ftypBody);
    // Offsets are written as fixed 4-byte fields, so the size measured with offset 0 is also the
    // size of the final box.
    const std::size_t metaSize = meta(0).size();
    // The coded data starts after ftyp, meta and the 8-byte header of mdat. A box added between
    // meta and mdat has to be counted here.
    const Bytes metaBox = meta(static_cast<uint32_t>(out.size() + metaSize + 8));
    out.insert(out.end(), metaBox.begin(), metaBox.end());
    const Bytes mdat = MakeBox("mdat", tile.data);
    out.insert(out.end(), mdat.begin(), mdat.end());
    return out;
}

// Rows and columns are stored less one, so 2 x 2 is written as 1, 1 and neither may be 0. Flag 1
// announces 32-bit sizes, used when either side exceeds 65535.
Bytes GridData(int rows, int columns, uint32_t width, uint32_t height) {
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    Bytes out = {0, static_cast<uint8_t>(wide ? 1 : 0), static_cast<uint8_t>(rows - 1),
                 static_cast<uint8_t>(columns - 1)};
    (wide ? PutBe32 : PutBe16)(out, width);
    (wide ? PutBe32 : PutBe16)(out, height);
    return out;
}

Bytes OverlayData(uint32_t width, uint32_t height, const std::vector<std::pair<int, int>>& at) {
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    Bytes out = {0, static_cast<uint8_t>(wide ? 1 : 0)};
    // The canvas fill as 16-bit red, green, blue and alpha: opaque black.
    for (const uint32_t fill : {0u, 0u, 0u, 0xFFFFu}) {
        PutBe16(out, fill);
    }
    (wide ? PutBe32 : PutBe16)(out, width);
    (wide ? PutBe32 : PutBe16)(out, height);
    // One offset pair per input, in the order of the item's references, so `at` needs as many
    // entries as `derived`. The cast keeps a negative offset in two's complement.
    for (const auto& [x, y] : at) {
        (wide ? PutBe32 : PutBe16)(out, static_cast<uint32_t>(x));
        (wide ? PutBe32 : PutBe16)(out, static_cast<uint32_t>(y));
    }
    return out;
}

// The size changes only the declared ispe: the coded data stays the 16 x 16 tile.
FakeItem Tile(uint32_t w = 16, uint32_t h = 16) {
    return {"av01", {}, {}, w, h};
}

struct DerivedCase {
    const char* name;
    std::function<std::vector<FakeItem>()> items;
    // Part of the message, not all of it: the test looks for it behind the "Cannot read" prefix.
    const char* expected;  // in the failure; "" when the file loads
    int32_t width = 0;     // of the loaded image
    int32_t height = 0;
};

const DerivedCase kDerived[] = {
    // The 234-byte file of the report: an `ispe` of 64 x 64 over a 32000 x 32000 canvas.
    {"overlay_bomb",
     [] {
         return std::vector<FakeItem>{{"iovl", OverlayData(32000, 32000, {{0, 0}}), {2}, 64, 64},
                                      Tile()};
     },
     "the image is too large (32000 x 32000 pixels"},
    {"overlay_bomb_32_bit_fields",
     [] {
         // A width of 100000 does not fit 16 bits, so this row goes through the wide form of the
         // overlay data.
         return std::vector<FakeItem>{{"iovl", OverlayData(100000, 20000, {{0, 0}}), {2}, 64, 64},
                                      Tile()};
     },
     "the image is too large (100000 x 20000 pixels"},
    // Under 1 GiB as pixels, over it with libheif's canvas beside the image returned.
    {"overlay_bomb_counting_the_canvas",
     [] {
         // 144 million pixels take 576 million bytes at 4 bytes each, below 1 GiB; a second buffer
         // of that size brings it to 1152 million, above it.
         return std::vector<FakeItem>{{"iovl", OverlayData(12000, 12000, {{0, 0}}), {2}, 64, 64},
                                      Tile()};
     },
     "the image is too large (12000 x 12000 pixels"},
    {"grid_bomb",
     [] {
         return std::vector<FakeItem>{{"grid", GridData(1, 1, 30000, 30000), {2}, 64, 64}, Tile()};
     },
     "the image is too large (30000 x 30000 pixels"},
    // Tiles that claim more than the canvas they make: four are decoded at once.
    {"grid_of_huge_tiles",
     [] {
         // Four tiles of 81 million declared pixels stand behind a canvas of only 32 x 32. The
         // message still names the canvas.
         return std::vector<FakeItem>{{"grid", GridData(2, 2, 32, 32), {2, 3, 4, 5}, 32, 32},
                                      Tile(9000, 9000),
                                      Tile(9000, 9000),
                                      Tile(9000, 9000),
                                      Tile(9000, 9000)};
     },
     "the image is too large (32 x 32 pixels"},
    {"identity_of_an_overlay_bomb",
     [] {
         // The identity item declares 64 x 64, but the message names the canvas of the overlay it
         // refers to, so the check has to follow the reference.
         return std::vector<FakeItem>{{"iden", {}, {2}, 64, 64},
                                      {"iovl", OverlayData(32000, 32000, {{0, 0}}), {3}, 64, 64},
                                      Tile()};
     },
     "the image is too large (32000 x 32000 pixels"},
    {"overlay_of_a_grid_bomb",
     [] {
         // The outer canvas is small and is the size named in the message; what is too large is
         // the grid used as its input.
         return std::vector<FakeItem>{{"iovl", OverlayData(64, 64, {{0, 0}}), {2}, 64, 64},
                                      {"grid", GridData(1, 1, 30000, 30000), {3}, 64, 64},
                                      Tile()};
     },
     "the image is too large (64 x 64 pixels"},
    {"alpha_grid_bomb",
     [] {
         // Item 2 is the alpha of item 1 and is itself a grid over item 3, while the main grid
         // uses item 4 four times. The colour image alone would be harmless in size.
         FakeItem alpha{"grid", GridData(1, 1, 30000, 30000), {3}, 32, 32};
         alpha.alphaOf = 1;
         return std::vector<FakeItem>{
             {"grid", GridData(2, 2, 32, 32), {4, 4, 4, 4}, 32, 32}, alpha, Tile(), Tile()};
     },
     "the image is too large (32 x 32 pixels"},
    {"derivation_loop",
     [] {
         // Item 1 is made from item 2 and item 2 from item 1, so following the references without
         // remembering the path would not end.
         return std::vector<FakeItem>{{"grid", GridData(1, 1, 64, 64), {2}, 64, 64},
                                      {"iden", {}, {1}, 64, 64}};
     },
     "derived from each other in a loop"},
    {"overlay_data_cut_short",
     [] {
         // Four bytes cover the version, the flags and the first fill value; the canvas size is
         // absent.
         return std::vector<FakeItem>{{"iovl", Bytes{0, 0, 0, 0}, {2}, 64, 64}, Tile()};
     },
     "Cannot read"},
    // libheif 1.15 aborts the process on an input that is no image to it (found by fuzz_heif).
    {"overlay_of_an_item_that_is_no_image",
     [] {
         // The type "av00" is not "av01", so MakeHeif stores its 16 bytes in idat and gives it no
         // av1C.
         return std::vector<FakeItem>{{"iovl", OverlayData(40, 30, {{0, 0}}), {2}, 40, 30},
                                      {"av00", Bytes(16, 0), {}, 16, 16}};
     },
     "it refers to an image it does not hold"},
    {"grid_of_a_missing_item",
     [] {
         return std::vector<FakeItem>{{"grid", GridData(1, 1, 16, 16), {7}, 16, 16}, Tile()};
     },
     "it refers to an image it does not hold"},
    // Legitimate: they decode to their canvas.
    {"small_overlay",
     [] {
         // The second tile lies at (20, 10) and ends at (36, 26), inside the 40 x 30 canvas.
         return std::vector<FakeItem>{
             {"iovl", OverlayData(40, 30, {{0, 0}, {20, 10}}), {2, 3}, 40, 30}, Tile(), Tile()};
     },
     "", 40, 30},
    {"small_grid",
     [] {
         // Two tiles a side cover 32 x 32, so the canvas of 30 x 28 cuts off the right and bottom
         // edges.
         return std::vector<FakeItem>{{"grid", GridData(2, 2, 30, 28), {2, 3, 4, 5}, 30, 28},
                                      Tile(),
                                      Tile(),
                                      Tile(),
                                      Tile()};
     },
     "", 30, 28},
    {"identity_of_a_small_grid",
     [] {
         // The identity declares 32 x 32 while its grid is 16 x 32; the loaded size has to follow
         // the grid.
         return std::vector<FakeItem>{{"iden", {}, {2}, 32, 32},
                                      {"grid", GridData(2, 1, 16, 32), {3, 4}, 16, 32},
                                      Tile(),
                                      Tile()};
     },
     "", 16, 32},
};

class HeifDerivedTest : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(HeifDerivedTest, RefusedFromTheBoxesOrDecodedToTheCanvas) {
    const DerivedCase& c = GetParam();
    const ScratchDir dir;
    const std::string path = dir / "derived";
    WriteBytes(path, MakeHeif(c.items()));
    // Only the load runs in the child. Its result comes back as text, so a refusal is reported in
    // the same way as a size.
    const ChildOutcome outcome = RunInChild([&]() -> std::string {
        try {
            const Bitmap image = Variety::LoadImageFile(path);
            return "loaded " + std::to_string(image.Width()) + " x " +
                   std::to_string(image.Height());
        } catch (const Tq::Common::TqException& error) {
            return error.what();
        }
    });
    // Fatal: after a signal there is no report worth comparing.
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.signal;
    if (*c.expected == '\0') {
        EXPECT_EQ(outcome.report,
                  "loaded " + std::to_string(c.width) + " x " + std::to_string(c.height));
    } else {
        // The refusal has to carry the usual prefix with the path at position 0, besides the
        // reason looked for below.
        EXPECT_EQ(outcome.report.rfind("Cannot read \"" + path + "\": ", 0), 0u) << outcome.report;
        EXPECT_NE(outcome.report.find(c.expected), std::string::npos) << outcome.report;
    }
    // Holds for loaded and refused rows alike: 65536 kB of growth is far below what the large
    // canvases would need, so a refusal made only after allocating them would fail here.
    EXPECT_LT(outcome.growthKb, 64 * kMiB);
}

INSTANTIATE_TEST_SUITE_P(Files, HeifDerivedTest, ::testing::ValuesIn(kDerived),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace Tq::Image::Test
