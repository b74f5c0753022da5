// The arguments of a translated sentence go where the language puts them.
#include "platform/Translation.h"
#include "platform/UserLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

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

#ifndef _WIN32
// The English catalog of the build gives the form for the count.
TEST(Translate, ACountTakesItsPluralForm) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr)
        << "the en_US.UTF-8 locale is missing: run scripts/install-deps.sh";
    BindTextCatalog();
    const char* pszText = "有 %1 个本地项目无法比较：这次不删除网站上的任何文件";
    EXPECT_EQ(TranslatePlural(pszText, pszText, 1, {"1"}),
              "1 local item cannot be compared: nothing on the site is deleted this time");
    EXPECT_EQ(TranslatePlural(pszText, pszText, 3, {"3"}),
              "3 local items cannot be compared: nothing on the site is deleted this time");
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(TranslatePlural(pszText, pszText, 3, {"3"}),
              "有 3 个本地项目无法比较：这次不删除网站上的任何文件");
    std::setlocale(LC_ALL, before.c_str());
}

// Under C.UTF-8 the program shows its Chinese texts; a failure's cause from the
// system comes in Chinese beside them, not in English. Where LANGUAGE makes the
// program speak English, the system does too.
TEST(UseUserLocale, UnderCTheSystemsTextsTakeTheLanguageShown) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "zh_CN.UTF-8"))
        GTEST_SKIP() << "no zh_CN.UTF-8 locale here";
    const std::string chinese = std::strerror(ENOENT);
    std::setlocale(LC_ALL, "C");
    const std::string english = std::strerror(ENOENT);
    ASSERT_NE(chinese, english);

    const char* const kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::optional<std::string>> arrSaved;
    for (const char* name : kNames) {
        const char* value = std::getenv(name);
        arrSaved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        unsetenv(name);
    }
    const struct {
        const char* pszLang;
        const char* pszLanguage; // null: unset
        const std::string& expected;
    } kCases[] = {
        {"C.UTF-8", nullptr, chinese},
        {"zh_CN.UTF-8", nullptr, chinese},
        {"en_US.UTF-8", nullptr, english},
        {"C.UTF-8", "en", english},
    };
    for (const auto& c : kCases) {
        setenv("LANG", c.pszLang, 1);
        if (c.pszLanguage)
            setenv("LANGUAGE", c.pszLanguage, 1);
        else
            unsetenv("LANGUAGE");
        UseUserLocale();
        EXPECT_EQ(std::strerror(ENOENT), c.expected)
            << "LANG=" << c.pszLang << " LANGUAGE=" << (c.pszLanguage ? c.pszLanguage : "");
    }
    for (size_t i = 0; i < arrSaved.size(); ++i) {
        if (arrSaved[i])
            setenv(kNames[i], arrSaved[i]->c_str(), 1);
        else
            unsetenv(kNames[i]);
    }
    std::setlocale(LC_ALL, before.c_str());
}
#endif

// Where gettext is missing the program chooses the catalog as gettext would:
// the environment first, then the system's own language.
TEST(CatalogLanguages, FollowTheEnvironmentThenTheSystem) {
    using List = std::vector<std::string>;
    const struct {
        LanguageChoice choice;
        List expected;
    } kCases[] = {
        {{"", "", "", "", "en-US"}, List{"en_US", "en"}},
        {{"", "", "", "", "en"}, List{"en"}},
        {{"", "", "", "", "sr-Latn-RS"}, List{"sr_RS", "sr"}},
        {{"", "", "", "", ""}, List{}},
        // The system's language comes only after every variable.
        {{"", "", "", "de_DE.UTF-8", "en-US"}, List{"de_DE", "de"}},
        {{"", "", "fr_CA", "de_DE", "en-US"}, List{"fr_CA", "fr"}},
        {{"", "en_GB.UTF-8@euro", "fr_CA", "de_DE", ""},
         List{"en_GB@euro", "en@euro", "en_GB", "en"}},
        // LANGUAGE is a list, and it outranks the others...
        {{"de:en_GB", "fr_FR", "", "", "ja-JP"}, List{"de", "en_GB", "en"}},
        {{"en", "", "", "", "zh-CN"}, List{"en"}},
        // ...except in the C locale, where the texts stay as written.
        {{"en", "C", "", "", "en-US"}, List{}},
        {{"", "", "POSIX", "", "en-US"}, List{}},
        {{"", "", "", "C.UTF-8", "en-US"}, List{}},
        {{"en", "", "", "C.UTF-8", "en-US"}, List{"en"}},
        // The texts are Chinese: Chinese ends the search.
        {{"", "", "", "", "zh-CN"}, List{"zh_CN"}},
        {{"zh_CN:en", "", "", "", "en-US"}, List{"zh_CN"}},
        {{"zh:en", "", "", "", "en-US"}, List{}},
        {{"de::en:de", "", "", "", "en-US"}, List{"de", "en"}},
        // A language names a folder of the catalogs, not a path.
        {{"../../x:en", "", "", "", "en-US"}, List{"en"}},
        {{"..\\x:de/..:fr..:en", "", "", "", "en-US"}, List{"en"}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CatalogLanguages(c.choice), c.expected)
            << "LANGUAGE=" << c.choice.strLanguage << " LC_ALL=" << c.choice.strLcAll
            << " LC_MESSAGES=" << c.choice.strLcMessages << " LANG=" << c.choice.strLang
            << " system " << c.choice.strSystem;
}

} // namespace
