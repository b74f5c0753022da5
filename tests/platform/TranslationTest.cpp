// The arguments of a translated sentence go where the language puts them.
#include "platform/Translation.h"

#include <gtest/gtest.h>

namespace {

TEST(FillArguments, PlacesEachArgumentWhereTheTextNamesIt) {
    const struct {
        const char* pszText;
        std::vector<std::string> arrArgs;
        const char* pszExpected;
    } kCases[] = {
        {"把 %1 改为 %2 后", {"/a", "/b"}, "把 /a 改为 /b 后"},
        {"After %2, %1", {"one", "two"}, "After two, one"},
        // An argument is never read as a placeholder itself.
        {"%1 and %2", {"%2", "x"}, "%2 and x"},
        // No argument for a number, a lone % and a %0: kept as written.
        {"100% %3 %0 %", {"a"}, "100% %3 %0 %"},
        {"", {"a"}, ""},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(FillArguments(c.pszText, c.arrArgs), c.pszExpected) << c.pszText;
}

TEST(Translate, WithoutACatalogGivesTheTextAsWritten) {
    EXPECT_STREQ(Translate("就绪"), "就绪");
    EXPECT_EQ(TranslateWith("上传 %1 失败", {"a.htm"}), "上传 a.htm 失败");
}

} // namespace
