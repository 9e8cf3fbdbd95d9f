// Failures as values: the library's English of a chain, and the bytes that carry one out of
// the decoder helper and back.

#include "libs/common/Failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Tq::Common::Deserialized;
using Tq::Common::EnglishText;
using Tq::Common::Failure;
using Tq::Common::Reason;
using Tq::Common::Serialized;

// The library's English is what the exceptions and the JSON said before the codes: a step's
// number and its cause run on, a file's frame takes its reason inside.
TEST(Failure, EnglishOfAChain) {
    struct Case {
        Failure failure;
        std::string english;
    };
    const Case cases[] = {
        {Failure(Reason::makeIntensityImage).Wrapping(Failure(Reason::constantBrightness)),
         "3:Failed to make the intensity image:5:The brightness is constant."},
        {Failure(Reason::loadImageFile)
             .Wrapping(
                 Failure(Reason::cannotRead, {"a b.png"}).Wrapping(Failure(Reason::fileTruncated))),
         "2:Failed to load the image file:Cannot read \"a b.png\": the file is truncated."},
        {Failure(Reason::cannotWrite, {"%2.jpg"}).Wrapping(Failure::Text("odd %1")),
         "Cannot write \"%2.jpg\": odd %1."},
        {Failure(Reason::sameOutput, {"x.png"}), "same output as 'x.png'"},
        {Failure(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EnglishText(c.failure), c.english);
    }
}

// What goes into the bytes comes out whole, arguments with any characters included; bytes
// that are no failure become a failure of their text, never a wrong code.
TEST(Failure, CrossesAsBytes) {
    const Failure failures[] = {
        Failure(Reason::cannotRead, {"dir/ünï \"q\": x.avif"})
            .Wrapping(Failure(Reason::decoderCrashed)),
        Failure(Reason::cannotListFolder, {""}),
        Failure::Text("plain words"),
        Failure(),
    };
    for (const Failure& f : failures) {
        const Failure back = Deserialized(Serialized(f));
        EXPECT_EQ(Serialized(back), Serialized(f));
        EXPECT_EQ(EnglishText(back), EnglishText(f));
    }
    EXPECT_EQ(EnglishText(Deserialized("Cannot read \"a\": b.")), "Cannot read \"a\": b.");
    const Failure damaged = Deserialized(std::string("failure\x1f") + "999\x1e");
    ASSERT_EQ(damaged.parts.size(), 1u);
    EXPECT_EQ(damaged.parts.front().reason, Reason::text);
    const Failure cut = Deserialized(std::string("failure\x1f") + "12\x1fpath");
    ASSERT_EQ(cut.parts.size(), 1u);
    EXPECT_EQ(cut.parts.front().reason, Reason::text);
}

}  // namespace
