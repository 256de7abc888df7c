/*
 * Encodes and decodes text under ISO-8859-1, where a character the page lacks becomes a question
 * mark.
 */
#include "platform.h"

#include <gtest/gtest.h>

TEST(AnsiCodec, ReplacesCharactersTheCodePageLacks) {
    platform::setAnsiCodePage("ISO-8859-1");
    EXPECT_EQ(platform::ansiEncode(u"Gr\u00FC\u00DF \u20AC"), std::string("Gr\xFC\xDF ?"));
    EXPECT_EQ(platform::ansiDecode("\xFC"), std::u16string(u"\u00FC"));
    platform::setAnsiCodePage("");
}
