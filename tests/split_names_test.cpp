// Cutting name lists into pieces.
#include "split_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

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

TEST(SplitNamesTest, AppendsAndCountsPieces) {
    std::vector<std::string> pieces{"kept"};
    EXPECT_TRUE(loadkq::SplitNames(pieces, ",a,,b,"));
    EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "", "a", "", "b", ""}));
}

}  // namespace
