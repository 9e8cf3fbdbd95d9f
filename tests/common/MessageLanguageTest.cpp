/*
 * Checks how the message language is picked from the values of LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG, passed as plain strings so that the process environment plays no part. The first non-empty
 * one of the last three names the locale, and LANGUAGE overrides it unless that locale is C, POSIX
 * or missing.
 */
#include "libs/common/MessageLanguage.h"

#include <gtest/gtest.h>

namespace {

using Tq::Common::MessageLanguage;

// nullptr stands for an unset variable; an empty expected string means no language was chosen.
struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* expected;
};

class MessageLanguageTest : public ::testing::TestWithParam<Case> {};

TEST_P(MessageLanguageTest, FollowsGettextOrder) {
    const Case& c = GetParam();
    EXPECT_EQ(MessageLanguage(c.language, c.lcAll, c.lcMessages, c.lang), c.expected);
}

// "ja:en" yields its first entry. ":ja" starts with an empty entry, and the locale's "de" is used
// rather than the "ja" after it.
INSTANTIATE_TEST_SUITE_P(
    Environments, MessageLanguageTest,
    ::testing::Values(Case{nullptr, nullptr, nullptr, nullptr, ""},
                      Case{nullptr, nullptr, nullptr, "ja_JP.UTF-8", "ja"},
                      Case{nullptr, "ja_JP.UTF-8", nullptr, "en_GB.UTF-8", "ja"},
                      Case{nullptr, "C", nullptr, "ja_JP.UTF-8", ""},
                      Case{nullptr, "C.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", ""},
                      Case{nullptr, "", "ja_JP.eucJP", "en_US.UTF-8", "ja"},
                      Case{nullptr, nullptr, "en_US.UTF-8", "ja_JP.UTF-8", "en"},
                      Case{"ja:en", nullptr, nullptr, "en_US.UTF-8", "ja"},
                      Case{"en", "ja_JP.UTF-8", nullptr, nullptr, "en"},
                      // gettext ignores LANGUAGE under the C locale, or with no locale at all.
                      Case{"ja", "C", nullptr, nullptr, ""},
                      Case{"ja", nullptr, nullptr, nullptr, ""},
                      Case{"", nullptr, nullptr, "ja_JP@cjknarrow", "ja"},
                      Case{":ja", nullptr, nullptr, "de_DE.UTF-8", "de"},
                      Case{nullptr, "POSIX", nullptr, "ja_JP.UTF-8", ""}));

}  // namespace
