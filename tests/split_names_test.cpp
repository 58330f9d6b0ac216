// Cutting name lists into pieces.
#include "split_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "platform/code_page.h"

namespace {

TEST(SplitNamesTest, MultibyteCharactersAreNotCut) {
    // In UTF-8 a character holds no byte of ASCII, so only the real commas cut.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    std::vector<std::string> pieces;
    loadkq::SplitNames(pieces,
                       " Temp\xc2\xb0"
                       "C , \xe6\xb8\xa9\xe5\xba\xa6 ,\xe2\x80\x83x");
    std::setlocale(LC_CTYPE, saved.c_str());
    // U+2003 (em space) is not single-byte white space and stays.
    EXPECT_EQ(pieces, (std::vector<std::string>{"Temp\xc2\xb0"
                                                "C",
                                                "\xe6\xb8\xa9\xe5\xba\xa6", "\xe2\x80\x83x"}));
}

TEST(SplitNamesTest, LeadByteTakesTheNextByteAlong) {
    // In a double-byte code page such as 932, 0x81 starts a two-byte character: a comma right
    // after it belongs to that character and cuts nothing; a lead byte at the end stands alone.
    platform::CharacterScanner scanner;
    if (scanner.Next("\x81,", 2) != 2) GTEST_SKIP() << "0x81 is no lead byte in this code page";
    std::vector<std::string> pieces;
    loadkq::SplitNames(pieces, " \x81, x ,\x81\x40,\x81");
    // 0x81 0x40 is the double-byte space, which is not trimmed.
    EXPECT_EQ(pieces, (std::vector<std::string>{"\x81, x", "\x81\x40", "\x81"}));
}

TEST(SplitNamesTest, AppendsAndCountsPieces) {
    std::vector<std::string> pieces{"kept"};
    EXPECT_TRUE(loadkq::SplitNames(pieces, ",a,,b,"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "", "a", "", "b", ""}));
}

}  // namespace
