/*
 * Prices the decoding of a HEIF file's primary image from its boxes alone, without decoding
 * pixels. HeifPrimaryCost hands the bytes to a Parser, whose Cost first has ReadLayout gather
 * items, locations, references and properties into one Layout, then walks the item graph with
 * Decode. Decode recurses through identity, grid and overlay items down to coded ones and returns
 * a size with its peak bytes, remembering each finished price by item id. Damage and loops end the
 * walk with a reason, while a cost over the limit travels upwards as -1. The views in Layout point
 * into the caller's bytes, which must outlive the call.
 */
#include "libs/image/codecs/heif/HeifLayout.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "libs/image/io/ImageFiles.h"

namespace Tq::Image::Detail {

namespace {

// Bytes a libheif canvas pixel costs besides the image returned: the canvas itself (up to four
// 8-bit planes) and its copy for the interleaved RGB(A) conversion or a rotation.
constexpr int kCanvasWorkBytesPerPixel = 8;
// Identity and derived items nested deeper than this are refused (libheif follows fewer).
constexpr int kMaxDerivationDepth = 8;
// The header of a grid's or overlay's data is all we read of it.
constexpr std::size_t kDerivedHeaderBytes = 64;

// The array of 5 is four characters and the terminating NUL. Going through uint8_t keeps a
// character above 127 from sign-extending over the others. The result equals the four bytes read
// big-endian: "meta" gives 0x6D657461.
constexpr uint32_t FourCc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 | static_cast<uint8_t>(s[3]);
}

// A bounds-checked big-endian reader; a read past the end sets `bad` and yields 0.
struct Reader {
    ByteView data;
    std::size_t pos = 0;
    bool bad = false;

    // `pos` never passes data.size(), so the subtraction cannot wrap. Once `bad` is set nothing is
    // left, so later non-empty reads fail too and callers may check `bad` once after several
    // reads.
    std::size_t Left() const { return bad ? 0 : data.size() - pos; }
    // A read of 0 bytes yields 0 without failing, which ReadLocations relies on for fields
    // declared with no width.
    uint64_t Read(std::size_t bytes) {
        if (bytes > Left()) {
            bad = true;
            return 0;
        }
        uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            v = v << 8 | data[pos++];
        }
        return v;
    }
    void Skip(std::size_t bytes) {
        if (bytes > Left()) {
            bad = true;
        } else {
            pos += bytes;
        }
    }
};

struct Box {
    uint32_t type = 0;
    ByteView body;
};

// The boxes directly inside `data`; false when one overruns it.
bool ReadBoxes(ByteView data, std::vector<Box>& boxes) {
    // A box starts with a 32-bit size that counts its own header, then its type. A size of 24 with
    // the 8-byte header leaves a body of 16 bytes.
    Reader r{data};
    while (r.Left() > 0) {
        const std::size_t start = r.pos;
        uint64_t size = r.Read(4);
        const auto type = static_cast<uint32_t>(r.Read(4));
        // Size 1 means the real size follows as 64 bits, making the header 16 bytes; size 0 means
        // the box runs to the end of `data`.
        if (size == 1) {
            size = r.Read(8);
        } else if (size == 0) {
            size = data.size() - start;
        }
        const std::size_t header = r.pos - start;
        // Testing size against header first keeps `size - header` from wrapping. It also makes
        // each round advance by at least the header, so the loop ends.
        if (r.bad || size < header || size - header > r.Left()) {
            return false;
        }
        boxes.push_back({type, data.subspan(r.pos, static_cast<std::size_t>(size - header))});
        r.Skip(static_cast<std::size_t>(size - header));
    }
    return true;
}

// Returns the first match, so later duplicates are ignored. The pointer goes into `boxes` and
// holds only while that vector is unchanged.
const Box* Find(const std::vector<Box>& boxes, uint32_t type) {
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [type](const Box& b) { return b.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

// The item types that libheif 1.15 decodes as images. It asserts (and aborts the process) when
// a derived image refers to an item of another type, so such a file is refused here.
bool IsImageType(uint32_t type) {
    return type == FourCc("hvc1") || type == FourCc("av01") || type == FourCc("grid") ||
           type == FourCc("iden") || type == FourCc("iovl");
}

struct Extent {
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Gathered piecemeal: the boxes that describe items each add their part under the item's id,
// creating the entry if need be. An id that no `infe` entry describes keeps type 0, which
// IsImageType refuses.
struct Item {
    uint32_t type = 0;
    int method = 0;  // iloc construction method
    // Added to the offset of each extent.
    uint64_t base = 0;
    std::vector<Extent> extents;
    std::vector<uint32_t> derivedFrom;  // 'dimg' references, in order
    std::vector<uint32_t> properties;   // ipco indexes, 1-based
};

struct Layout {
    ByteView file;
    ByteView idat;
    uint32_t primary = 0;
    std::map<uint32_t, Item> items;
    // Kept in file order, because items name a property by its position: index 3 is properties[2].
    std::vector<Box> properties;
    std::multimap<uint32_t, uint32_t> auxiliaries;  // by the item they serve
};

// Serves one file and one call of Cost, since the layout and the remembered prices build up in its
// members.
class Parser {
  public:
    explicit Parser(ByteView file) { layout_.file = file; }

    std::optional<HeifDecodeCost> Cost(std::string& reason) {
        if (!ReadLayout()) {
            reason = "its image layout cannot be read";
            return std::nullopt;
        }
        std::set<uint32_t> path;
        // A price of -1 is still a result here; only unreadable or circular data gives nullopt.
        std::optional<Sized> primary = Decode(layout_.primary, 0, path);
        if (!primary) {
            reason = reason_;
            return std::nullopt;
        }
        int64_t bytes = primary->bytes;
        // An alpha image is decoded after the colour one and held beside it.
        for (auto [it, end] = layout_.auxiliaries.equal_range(layout_.primary); it != end; ++it) {
            const auto aux = layout_.items.find(it->second);
            if (aux == layout_.items.end() || !IsImageType(aux->second.type) ||
                !IsAlpha(aux->second)) {
                continue;  // a depth map or the like: libheif does not decode it with the image
            }
            // The alpha image is a walk of its own and starts with an empty path, but it shares
            // the prices already found for the primary image.
            std::set<uint32_t> auxPath;
            const std::optional<Sized> alpha = Decode(it->second, 0, auxPath);
            if (!alpha) {
                reason = reason_;
                return std::nullopt;
            }
            bytes = Add(bytes, alpha->bytes);
        }
        // The alpha image adds to the bytes only; the size reported is that of the primary image.
        return HeifDecodeCost{primary->width, primary->height, bytes};
    }

  private:
    struct Sized {
        int64_t width = 0;
        int64_t height = 0;
        int64_t bytes = 0;
    };

    // Adds two prices, with -1 as a value that sticks: once either side is negative or over four
    // times kMaxImageBytes, the sum is -1 and stays so through later additions. The bound on both
    // sides also keeps the sum from growing without limit.
    static int64_t Add(int64_t a, int64_t b) {
        return a < 0 || b < 0 || a > kMaxImageBytes * 4 || b > kMaxImageBytes * 4 ? -1 : a + b;
    }

    bool ReadLayout() {
        std::vector<Box> top;
        if (!ReadBoxes(layout_.file, top)) {
            return false;
        }
        const Box* meta = Find(top, FourCc("meta"));
        if (meta == nullptr || meta->body.size() < 4) {
            return false;
        }
        std::vector<Box> boxes;
        // `meta` has 4 bytes of version and flags before its child boxes.
        if (!ReadBoxes(meta->body.subspan(4), boxes)) {
            return false;
        }
        const Box* pitm = Find(boxes, FourCc("pitm"));
        const Box* iinf = Find(boxes, FourCc("iinf"));
        const Box* iloc = Find(boxes, FourCc("iloc"));
        if (pitm == nullptr || iinf == nullptr || iloc == nullptr) {
            return false;
        }
        // Optional, as only items with construction method 1 keep their data there.
        if (const Box* idat = Find(boxes, FourCc("idat"))) {
            layout_.idat = idat->body;
        }
        Reader p{pitm->body};
        const uint64_t pitmVersion = p.Read(1);
        p.Skip(3);
        // Item ids are 16 bits wide in version 0 and 32 bits after it. The boxes below switch
        // width in the same way, each by its own version.
        layout_.primary = static_cast<uint32_t>(p.Read(pitmVersion == 0 ? 2 : 4));
        if (p.bad || !ReadItemInfo(iinf->body) || !ReadLocations(iloc->body)) {
            return false;
        }
        // A file without references or properties is still readable here; an image that turns out
        // to need them fails later, in Decode.
        if (const Box* iref = Find(boxes, FourCc("iref"));
            iref != nullptr && !ReadRefs(iref->body)) {
            return false;
        }
        if (const Box* iprp = Find(boxes, FourCc("iprp"));
            iprp != nullptr && !ReadProps(iprp->body)) {
            return false;
        }
        return true;
    }

    bool ReadItemInfo(ByteView body) {
        Reader r{body};
        const uint64_t version = r.Read(1);
        r.Skip(3);
        // The entry count is skipped, not used: the entries are boxes themselves, so ReadBoxes
        // finds how many there are.
        r.Skip(version == 0 ? 2 : 4);
        std::vector<Box> entries;
        if (r.bad || !ReadBoxes(body.subspan(r.pos), entries)) {
            return false;
        }
        for (const Box& entry : entries) {
            if (entry.type != FourCc("infe")) {
                continue;
            }
            Reader e{entry.body};
            const uint64_t v = e.Read(1);
            e.Skip(3);
            if (v < 2) {
                continue;  // no item type: never an image
            }
            const auto id = static_cast<uint32_t>(e.Read(v == 2 ? 2 : 4));
            // The protection index, which lies between the id and the type.
            e.Skip(2);
            const auto type = static_cast<uint32_t>(e.Read(4));
            if (e.bad) {
                return false;
            }
            layout_.items[id].type = type;
        }
        return true;
    }

    bool ReadLocations(ByteView body) {
        Reader r{body};
        const uint64_t version = r.Read(1);
        r.Skip(3);
        const uint64_t sizes = r.Read(1);
        const uint64_t sizes2 = r.Read(1);
        // Each half byte is the width in bytes of a field below: 0x44 means 4-byte offsets and
        // 4-byte lengths.
        const auto offsetSize = static_cast<std::size_t>(sizes >> 4);
        const auto lengthSize = static_cast<std::size_t>(sizes & 15);
        const auto baseSize = static_cast<std::size_t>(sizes2 >> 4);
        const auto indexSize =
            version == 1 || version == 2 ? static_cast<std::size_t>(sizes2 & 15) : std::size_t{0};
        const uint64_t count = r.Read(version < 2 ? 2 : 4);
        // The count comes from the file and may be huge. Stopping at the first failed read bounds
        // the loop by the bytes really present.
        for (uint64_t i = 0; i < count && !r.bad; ++i) {
            const auto id = static_cast<uint32_t>(r.Read(version < 2 ? 2 : 4));
            // Read aside and then copied field by field, so that the type already stored for this
            // id by ReadItemInfo survives. A second entry for the same id replaces the first one's
            // location.
            Item located;
            if (version == 1 || version == 2) {
                located.method = static_cast<int>(r.Read(2) & 15);
            }
            r.Skip(2);  // data reference index
            located.base = r.Read(baseSize);
            const uint64_t extents = r.Read(2);
            for (uint64_t k = 0; k < extents && !r.bad; ++k) {
                r.Skip(indexSize);
                Extent extent;
                extent.offset = r.Read(offsetSize);
                extent.length = r.Read(lengthSize);
                located.extents.push_back(extent);
            }
            Item& item = layout_.items[id];
            item.method = located.method;
            item.base = located.base;
            item.extents = std::move(located.extents);
        }
        return !r.bad;
    }

    bool ReadRefs(ByteView body) {
        Reader r{body};
        const uint64_t version = r.Read(1);
        r.Skip(3);
        std::vector<Box> refs;
        if (r.bad || !ReadBoxes(body.subspan(r.pos), refs)) {
            return false;
        }
        // The version of the enclosing `iref` sets the id width for all the references inside it.
        const std::size_t idSize = version == 0 ? 2 : 4;
        for (const Box& ref : refs) {
            Reader e{ref.body};
            const auto from = static_cast<uint32_t>(e.Read(idSize));
            const uint64_t count = e.Read(2);
            for (uint64_t i = 0; i < count && !e.bad; ++i) {
                const auto to = static_cast<uint32_t>(e.Read(idSize));
                if (ref.type == FourCc("dimg")) {
                    layout_.items[from].derivedFrom.push_back(to);
                } else if (ref.type == FourCc("auxl")) {
                    // Stored the other way round from the file, where the auxiliary item points at
                    // the image it serves. A reference from 2 to 1 is kept as 1 -> 2, so Cost can
                    // look up the primary item and find its auxiliaries.
                    layout_.auxiliaries.emplace(to, from);
                }
            }
            if (e.bad) {
                return false;
            }
        }
        return true;
    }

    bool ReadProps(ByteView body) {
        std::vector<Box> boxes;
        if (!ReadBoxes(body, boxes)) {
            return false;
        }
        const Box* ipco = Find(boxes, FourCc("ipco"));
        if (ipco != nullptr && !ReadBoxes(ipco->body, layout_.properties)) {
            return false;
        }
        // There may be several `ipma` boxes, so all are read, where Find would give just the
        // first.
        for (const Box& ipma : boxes) {
            if (ipma.type != FourCc("ipma")) {
                continue;
            }
            Reader r{ipma.body};
            const uint64_t version = r.Read(1);
            const uint64_t flags = r.Read(3);
            const uint64_t count = r.Read(4);
            for (uint64_t i = 0; i < count && !r.bad; ++i) {
                const auto id = static_cast<uint32_t>(r.Read(version < 1 ? 2 : 4));
                const uint64_t associations = r.Read(1);
                for (uint64_t k = 0; k < associations && !r.bad; ++k) {
                    const uint64_t entry = r.Read((flags & 1) != 0 ? 2 : 1);
                    // The top bit marks the property as essential and is masked off: a one-byte
                    // entry 0x83 is index 3. The index is not checked against the property list
                    // here, so whoever uses it must do that.
                    const uint64_t index = entry & ((flags & 1) != 0 ? 0x7FFF : 0x7F);
                    layout_.items[id].properties.push_back(static_cast<uint32_t>(index));
                }
            }
            if (r.bad) {
                return false;
            }
        }
        return true;
    }

    // The first bytes of an item's data, gathered over its extents.
    std::optional<Bytes> HeaderOf(const Item& item) const {
        ByteView source;
        // Method 0 counts offsets from the start of the file and method 1 from the start of
        // `idat`; items built from other items' data are refused.
        if (item.method == 0) {
            source = layout_.file;
        } else if (item.method == 1) {
            source = layout_.idat;
        } else {
            return std::nullopt;
        }
        // Stays empty for an item without extents, which Derived then reports as data cut short.
        Bytes out;
        for (const Extent& extent : item.extents) {
            // A sum below `base` means the 64-bit addition wrapped around.
            const uint64_t start = item.base + extent.offset;
            if (start < item.base || start > source.size()) {
                return std::nullopt;
            }
            // A length of 0 runs to the end of the source.
            const uint64_t available = source.size() - start;
            const uint64_t length = extent.length == 0 ? available : extent.length;
            if (length > available) {
                return std::nullopt;
            }
            // The whole extent must lie inside the source, but only what still fits the header is
            // copied: extents of 40 and 100 bytes give 40 and then 24.
            const auto take = static_cast<std::size_t>(
                std::min<uint64_t>(length, kDerivedHeaderBytes - out.size()));
            out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(start),
                       source.begin() + static_cast<std::ptrdiff_t>(start + take));
            if (out.size() == kDerivedHeaderBytes) {
                break;
            }
        }
        return out;
    }

    // Keeps the reason in a member so that a failure deep in the recursion reaches Cost; the
    // callers in between pass on nullopt and leave the reason alone.
    std::optional<Sized> Fail(std::string reason) {
        reason_ = std::move(reason);
        return std::nullopt;
    }

    // The peak bytes of decoding item `id`, which is its result plus what is held while it is
    // made.
    std::optional<Sized> Decode(uint32_t id, int depth, std::set<uint32_t>& path) {
        // Only finished items are remembered, so one still being worked on is not found here and
        // reaches the loop check below.
        if (const auto known = costs_.find(id); known != costs_.end()) {
            return known->second;  // shared inputs are priced once
        }
        const auto found = layout_.items.find(id);
        if (found == layout_.items.end() || !IsImageType(found->second.type)) {
            return Fail("it refers to an image it does not hold");
        }
        // `path` holds the items being worked on from the root down to this one, so failing to
        // insert `id` means it derives from itself. Depths 0 to 8 pass.
        if (depth > kMaxDerivationDepth || !path.insert(id).second) {
            return Fail("its images are derived from each other in a loop or too deeply");
        }
        const Item& item = found->second;
        std::optional<Sized> result;
        if (item.type == FourCc("iden")) {
            if (item.derivedFrom.size() != 1) {
                return Fail("an identity image has no single source");
            }
            result = Decode(item.derivedFrom[0], depth + 1, path);
            if (result) {
                // The transformed copy has the size of the source and is held along with it.
                result->bytes = Add(result->bytes, Canvas(result->width, result->height));
            }
        } else if (item.type == FourCc("grid") || item.type == FourCc("iovl")) {
            result = Derived(item, depth, path);
        } else {
            result = Coded(item);
        }
        // The early returns above leave `id` in the path, which does no harm because Cost gives up
        // at the first failure.
        path.erase(id);
        if (result) {
            costs_[id] = *result;
        }
        return result;
    }

    // Whether an auxiliary image is an alpha plane, by its `auxC` type.
    bool IsAlpha(const Item& item) const {
        for (const uint32_t index : item.properties) {
            // Indexes are 1-based and come from the file; 0 stands for no property. The first
            // `auxC` found settles the answer.
            if (index == 0 || index > layout_.properties.size() ||
                layout_.properties[index - 1].type != FourCc("auxC")) {
                continue;
            }
            const ByteView body = layout_.properties[index - 1].body;
            if (body.size() < 4) {
                return false;
            }
            // The type follows 4 bytes of version and flags and ends at a NUL, or at the end of
            // the box if there is none.
            const std::string_view urn(reinterpret_cast<const char*>(body.data()) + 4,
                                       body.size() - 4);
            const std::string_view type = urn.substr(0, urn.find('\0'));
            return type == "urn:mpeg:avc:2015:auxid:1" || type == "urn:mpeg:hevc:2015:auxid:1" ||
                   type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
        }
        return false;
    }

    // A transformed copy of a canvas costs what the canvas does.
    static int64_t Canvas(int64_t width, int64_t height) {
        return DecodedBytes(width, height, 4, kCanvasWorkBytesPerPixel);
    }

    // Takes the size from the item's first `ispe`, passing over indexes that name no property. No
    // canvas work is added, unlike for derived images.
    std::optional<Sized> Coded(const Item& item) {
        for (const uint32_t index : item.properties) {
            if (index == 0 || index > layout_.properties.size()) {
                continue;
            }
            const Box& property = layout_.properties[index - 1];
            if (property.type != FourCc("ispe")) {
                continue;
            }
            Reader r{property.body};
            r.Skip(4);
            const auto width = static_cast<int64_t>(r.Read(4));
            const auto height = static_cast<int64_t>(r.Read(4));
            if (r.bad) {
                return Fail("an image size is damaged");
            }
            return Sized{width, height, DecodedBytes(width, height, 4, 0)};
        }
        return Fail("an image has no size");
    }

    // The peak is the item's canvas plus its largest input, counted as often as inputs are held at
    // once. A grid of 6 tiles costs its canvas and 4 times the largest tile, a grid of 2 tiles
    // only twice; an overlay counts one input.
    std::optional<Sized> Derived(const Item& item, int depth, std::set<uint32_t>& path) {
        const std::optional<Bytes> header = HeaderOf(item);
        if (!header) {
            return Fail("the data of a derived image lies outside the file");
        }
        Reader r{*header};
        r.Skip(1);  // version
        // Bit 0 of the flags selects 32-bit output sizes over 16-bit ones. Even then an overlay
        // needs only 18 bytes, well within what HeaderOf gathers.
        const bool wide = (r.Read(1) & 1) != 0;
        std::size_t inputsAtOnce = 1;
        if (item.type == FourCc("grid")) {
            r.Skip(2);  // rows and columns less one
            inputsAtOnce = std::min<std::size_t>(item.derivedFrom.size(), kHeifTileThreads);
        } else {
            r.Skip(8);  // the canvas fill value
        }
        const auto width = static_cast<int64_t>(r.Read(wide ? 4 : 2));
        const auto height = static_cast<int64_t>(r.Read(wide ? 4 : 2));
        if (r.bad) {
            return Fail("the data of a derived image is cut short");
        }
        if (item.derivedFrom.empty()) {
            return Fail("a derived image has no source");
        }
        Sized result{width, height, Canvas(width, height)};
        if (result.bytes < 0) {
            return result;  // refused by its canvas already
        }
        int64_t largest = 0;
        // The set drops repeated inputs, so one tile used many times is visited once;
        // `inputsAtOnce` still counts the repeats.
        for (const uint32_t input :
             std::set<uint32_t>(item.derivedFrom.begin(), item.derivedFrom.end())) {
            const std::optional<Sized> sized = Decode(input, depth + 1, path);
            if (!sized) {
                return std::nullopt;
            }
            // An input over the limit settles the result, so the rest are not visited and the -1
            // spreads through Add below.
            largest = sized->bytes < 0 ? -1 : std::max(largest, sized->bytes);
            if (largest < 0) {
                break;
            }
        }
        // Repeated Add rather than a multiplication, so that the limit is checked at each step.
        // There is at least one round, as an empty source list was refused above.
        for (std::size_t i = 0; i < inputsAtOnce; ++i) {
            result.bytes = Add(result.bytes, largest);
        }
        return result;
    }

    Layout layout_;
    // Prices by item id, shared by the primary and alpha walks. Without it, items that refer to
    // the same inputs at several levels would multiply the work.
    std::map<uint32_t, Sized> costs_;
    std::string reason_;
};

}  // namespace

std::optional<HeifDecodeCost> HeifPrimaryCost(ByteView data, std::string& reason) {
    return Parser(data).Cost(reason);
}

}  // namespace Tq::Image::Detail
