// Pages are read the way a browser reads them, not the way one server happens
// to write them: any case of names, any quotes, and '&amp;' for '&'.
#include "site/HtmlTag.h"

#include <gtest/gtest.h>

namespace {

TEST(HtmlTag, ReadsNamesAndValuesInEverySpelling) {
    HtmlTag tag;
    const std::string page =
        "<A HREF='x?a=1&amp;b=2' title=\"it's\" data-x=plain checked ID = 'z' / >rest";
    size_t end = ReadHtmlTag(page, 0, page.size(), tag);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(page.substr(end), "rest");
    EXPECT_TRUE(tag.bEnded);
    EXPECT_EQ(tag.name, "A");
    ASSERT_NE(tag.Find("href"), nullptr);
    EXPECT_EQ(tag.Find("href")->value, "x?a=1&amp;b=2");
    EXPECT_EQ(tag.Find("TITLE")->value, "it's");
    EXPECT_EQ(tag.Find("data-x")->value, "plain");
    ASSERT_NE(tag.Find("checked"), nullptr);
    EXPECT_EQ(tag.Find("checked")->value, "");
    EXPECT_EQ(tag.Find("id")->value, "z");
    EXPECT_EQ(tag.Find("missing"), nullptr);
    EXPECT_EQ(DecodeAmpersands(tag.Find("href")->value), "x?a=1&b=2");
}

TEST(HtmlTag, WhatIsNoTagOrNeverEnds) {
    HtmlTag tag;
    for (std::string text : {"< a href=x>", "<", "<1>", "text"})
        EXPECT_EQ(ReadHtmlTag(text, 0, text.size(), tag), std::string::npos) << text;
    // A quote that never closes takes the rest of the page, as in a browser.
    const std::string open = "<a href='x>y<b>";
    EXPECT_EQ(ReadHtmlTag(open, 0, open.size(), tag), open.size());
    EXPECT_FALSE(tag.bEnded);
    // The limit ends the tag's reading like the page's end.
    const std::string page = "<a href=x>";
    EXPECT_EQ(ReadHtmlTag(page, 0, 5, tag), 5u);
    EXPECT_FALSE(tag.bEnded);
}

TEST(HtmlTag, DecodeAmpersandsReadsOnlyTheAmpersand) {
    EXPECT_EQ(DecodeAmpersands("a&amp;b&AMP;c&#38;d&#x26;e&lt;f&g&amp"), "a&b&c&d&e&lt;f&g&amp");
}

TEST(HtmlTag, ALogInPageIsKnownHoweverItIsSpelled) {
    const struct {
        const char* page;
        bool login;
    } cases[] = {
        {"<form method=\"post\" action=\"/login.jsp\"><input type=\"password\" name=\"password\">",
         true},
        {"<FORM METHOD=post ACTION='/login.jsp'><INPUT TYPE=PASSWORD NAME=pw></FORM>", true},
        {"<form action=login.jsp?next=x><input name='password' type=text>", true},
        {"<form action=\"http://h/Members/Login.JSP\">\n<input\ntype=password>", true},
        // Nothing to log in with, or no form to post it to.
        {"<form action=\"/login.jsp\"><input type=\"text\" name=\"username\"></form>", false},
        {"<a href=\"/login.jsp\">Log Out</a><input type=password>", false},
        {"<form action=\"/search.jsp\"><input type=password></form>", false},
        {"<p>action=\"/login.jsp\" name=\"password\"</p>", false},
        {"<form action='/login.jsp><input type=password>", false}, // the form never ends
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HoldsLoginForm(c.page), c.login) << c.page;
}

} // namespace
