#include "platform/NumberFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/CommaLocale.h"

namespace {

std::string PlainFormat(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// A library may set the comma locale again after the program's start: the writers keep the point.
TEST(NumberFormat, TheWritersKeepThePointInACommaLocale) {
    CommaLocaleScope comma(LC_ALL);
    ASSERT_TRUE(comma.Active());
    ASSERT_EQ(PlainFormat(2.5), "2,50") << "the comma locale is in force";
    EXPECT_EQ(CFormat("%.2f", 2.5), "2.50");
    EXPECT_EQ(CFormat("%.*f|%d|%.0f", 4, 1000.0, -7, 2.5), "1000.0000|-7|2");
    EXPECT_EQ(CFormat("%s", std::string(300, 'x').c_str()), std::string(300, 'x')) << "past the first buffer";
    std::string other;
    std::thread([&] { other = CFormat("%.1f", -0.25); }).join();
    EXPECT_EQ(other, "-0.2");
    EXPECT_EQ(PlainFormat(2.5), "2,50") << "the calling thread's locale is put back";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(CFprintf(file, "X=%-10.3f|", 1.5), 13);
    std::rewind(file);
    char back[32] = {};
    ASSERT_NE(std::fgets(back, sizeof back, file), nullptr);
    std::fclose(file);
    EXPECT_STREQ(back, "X=1.500     |");
}

// The program's start takes back only the numbers from the desktop's locale.
TEST(NumberFormat, TheStartPutsOnlyTheNumbersBackToC) {
    CommaLocaleScope comma(LC_ALL);
    ASSERT_TRUE(comma.Active());
    KeepCNumbers();
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_EQ(PlainFormat(2.5), "2.50");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), CommaLocaleName);
}

// The test command's comma-locale runs and the tests above rely on it.
TEST(CommaLocale, IsMadeWhenTheMachineLacksIt) {
    std::string why;
    EXPECT_TRUE(MakeCommaLocale(why)) << why;
}

} // namespace
