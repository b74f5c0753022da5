// Links read as a browser reads them: where each leads on the public site,
// and what the check leaves to others (other schemes, other hosts).
#include "ops/check/LinkTarget.h"
#include "ops/check/PageLinks.h"

#include <gtest/gtest.h>

// Hands literal links, srcset values and a small page to the link reader and compares what comes
// back with literal results. The first test resolves links against a base page and a site address,
// the second checks which characters get escaped, the third splits srcset values, and the last
// reads links, ids and base out of markup. The tests share no state and touch no disk, so a new
// case is one more table row or assertion. Table loops print the link on failure, because a row
// has no other name.
TEST(LinkTargetTest, LinksResolveAsABrowserResolvesThem) {
    // The page's own path is given percent-encoded, while the expected paths below are decoded.
    // "a.html" replaces the last segment of /张/docs/page.html and so gives /张/docs/a.html.
    const LinkBase page{LinkBase::Kind::Site, "/%E5%BC%A0/docs/page.html"};
    const SiteAddress site{"home.example.test", {"/home/me/site"}};
    const struct {
        const char* link;
        LinkKind kind;
        const char* path; // decoded; for SitePath only
    } cases[] = {
        {"a.html", LinkKind::SitePath, "/张/docs/a.html"},
        {"  ../a.html?x=1#top ", LinkKind::SitePath, "/张/a.html"},
        {"..\\img\\b.png", LinkKind::SitePath, "/张/img/b.png"},
        {"sub/../sub/./c%20d.html", LinkKind::SitePath, "/张/docs/sub/c d.html"},
        {"%2e%2E/x.html", LinkKind::SitePath, "/张/x.html"},
        {"../../../../x", LinkKind::SitePath, "/x"}, // the browser stops at "/"
        {"sub/..", LinkKind::SitePath, "/张/docs/"},
        {"?q=1", LinkKind::SitePath, "/张/docs/page.html"},
        {"图/标志.png", LinkKind::SitePath, "/张/docs/图/标志.png"},
        {"a\n.html", LinkKind::SitePath, "/张/docs/a.html"}, // line ends dropped
        {"/张/x.html", LinkKind::SitePath, "/张/x.html"},
        {"HTTP://Home.Example.Test:8080/张/y.html", LinkKind::SitePath, "/张/y.html"},
        {"//home.example.test", LinkKind::SitePath, "/"},
        {"https://other.example.test/张/y.html", LinkKind::Skipped, ""},
        {"//other.example.test/x", LinkKind::Skipped, ""},
        {"mailto:me@example.test", LinkKind::Skipped, ""},
        {"JavaScript:go()", LinkKind::Skipped, ""},
        {"data:image/png;base64,AAAA", LinkKind::Skipped, ""},
        {"", LinkKind::Skipped, ""},
        {"file:///C:/site/a.html", LinkKind::LocalDisk, ""},
        {"FILE://server/share", LinkKind::LocalDisk, ""},
        {"c:/site/a.html", LinkKind::LocalDisk, ""},
        {"D:\\site\\a.html", LinkKind::LocalDisk, ""},
        {"/C:/site/a.html", LinkKind::LocalDisk, ""},
        {"\\\\server\\share\\a.html", LinkKind::LocalDisk, ""},
        {"/home/me/site/a.html", LinkKind::LocalDisk, ""},
        {"/home/me/site", LinkKind::LocalDisk, ""},
        {"/home/me/sitemap.html", LinkKind::SitePath, "/home/me/sitemap.html"},
    };
    for (const auto& c : cases) {
        const LinkTarget target = ResolveLink(c.link, page, site);
        EXPECT_EQ(target.kind, c.kind) << c.link;
        // Rows of the other kinds carry an empty path that is not compared.
        if (c.kind == LinkKind::SitePath) {
            EXPECT_EQ(target.strPath, c.path) << c.link;
        }
    }

    EXPECT_TRUE(ResolveLink("#x", page, site).bFragmentOnly);
    // The query makes this more than a fragment, although its path is still that of the page
    // itself.
    EXPECT_FALSE(ResolveLink("?q#x", page, site).bFragmentOnly);
    // The fragment stays percent-encoded, unlike the path, so whoever compares it with ids must
    // decode it.
    EXPECT_EQ(ResolveLink("a.html#%E9%94%9A", page, site).strFragment, "%E9%94%9A");
    EXPECT_TRUE(ResolveLink("http://home.example.test/a", page, site).bAbsolute);
    EXPECT_TRUE(ResolveLink("/a", page, site).bRooted);
    // On Windows a path of the local folder is one in any case, its drive left out or not.
    const SiteAddress windows{"", {"C:/Users/Me/Site"}};
    // Matches C:/Users/Me/Site although the slashes, the letter case and the missing drive all
    // differ.
    EXPECT_EQ(ResolveLink("\\users\\me\\site\\a.html", page, windows).kind, LinkKind::LocalDisk);
    // "Sites" merely begins with "Site": the folder has to match up to the end of a name.
    EXPECT_EQ(ResolveLink("/Users/Me/Sites/a.html", page, windows).kind, LinkKind::SitePath);
    // Relative links after a <base href> elsewhere lead there too.
    const LinkBase elsewhere{LinkBase::Kind::Elsewhere, {}};
    EXPECT_EQ(ResolveLink("a.html", elsewhere, site).kind, LinkKind::Skipped);
    EXPECT_EQ(ResolveLink("/a.html", elsewhere, site).kind, LinkKind::Skipped);
    // A link that names the site's host does not depend on the base, so it is still a path of the
    // site.
    EXPECT_EQ(ResolveLink("http://home.example.test/a", elsewhere, site).kind, LinkKind::SitePath);
}

TEST(LinkTargetTest, WhatABrowserMustEscapeIsNamedAndWrittenEscaped) {
    const struct {
        const char* link;
        const char* fixed; // empty: nothing to escape
    } cases[] = {
        {"a b.html", "a%20b.html"},
        {" a.html ", ""}, // the ends are cut by every browser
        {"a%20b.html", ""},
        {"a%2", "a%252"},
        {"100%.html", "100%25.html"},
        {"a|b{c}.html", "a%7Cb%7Bc%7D.html"},
        {"x\"<>^`.html", "x%22%3C%3E%5E%60.html"},
        {"tab\there\r\n.html", "tabhere.html"}, // dropped by browsers, not escaped
        {"bell\x07.html", "bell%07.html"},
        {"图片/标志.png", ""},
        {"page.html?q=1&r=2#frag", ""},
    };
    for (const auto& c : cases) {
        // Fresh for each row, so text left by an earlier link cannot pass for this one's.
        std::string what;
        // A percent sign counts as an escape only before two hex digits: "a%20b.html" stays, while
        // "a%2" has its sign escaped and becomes "a%252".
        EXPECT_EQ(EscapedLink(c.link, what), c.fixed) << c.link;
        // The description must be filled exactly when a corrected link is returned, because an
        // empty result means there is nothing to escape.
        EXPECT_EQ(what.empty(), std::string(c.fixed).empty()) << c.link;
    }
}

TEST(LinkTargetTest, SrcsetGivesEachCandidatesAddressWithoutItsDescriptor) {
    using Urls = std::vector<std::pair<std::string, size_t>>;
    // The number is the offset of the address within the attribute's value: "a.png 1x, " is 10
    // characters long, so b.png starts at 10. A reader needs it to find the line of an address in
    // a value of several lines.
    EXPECT_EQ(SrcsetUrls("a.png 1x, b.png 2x"), (Urls{{"a.png", 0}, {"b.png", 10}}));
    // A comma with no space after it belongs to the address, so this is one candidate, found after
    // the two leading spaces.
    EXPECT_EQ(SrcsetUrls("  a.png,b.png"), (Urls{{"a.png,b.png", 2}}));
    // Here the comma ends the address and is not part of it.
    EXPECT_EQ(SrcsetUrls("a.png, b.png"), (Urls{{"a.png", 0}, {"b.png", 7}}));
    // The comma inside the parentheses does not start a new candidate; the one after them does,
    // which puts b.png at 19.
    EXPECT_EQ(SrcsetUrls("a.png 100w (x, y), b.png"), (Urls{{"a.png", 0}, {"b.png", 19}}));
    EXPECT_EQ(SrcsetUrls(" , ,"), Urls{});
}

TEST(LinkTargetTest, APageGivesItsLinksIdsAndBaseWithTheirLines) {
    // The first of the two base elements must win.
    const PageLinks links = ReadPageLinks("<html><head><base href=\"../\"><base href=\"x/\">\n"
                                          "<link href=\"s.css\"></head><body id=\"top\">\n"
                                          "<a name=\"n\" href=\"a&amp;b.html\">a</a>\n"
                                          "<map name=\"m\"><area href=\"area.html\"></map>\n"
                                          "<img src=\"i.png\" srcset=\"\n  j.png 2x\">\n"
                                          "<form action=\"f.cgi\"><input type=image src=\"k.png\">"
                                          "</form>\n"
                                          "<template><img src=\"t.png\"></template>\n"
                                          "<!-- <a href=\"comment.html\"> -->\n"
                                          "<script>document.write('<a href=\"s.html\">')</script>\n"
                                          "<table background=\"bg.gif\"></table>\n");
    ASSERT_TRUE(links.bHasBase);
    EXPECT_EQ(links.base.strLink, "../");
    EXPECT_EQ(links.base.nLine, 1);
    std::vector<std::pair<std::string, int>> found;
    for (const PageLink& link : links.arrLinks)
        found.emplace_back(link.strLink, link.nLine);
    EXPECT_EQ(found, (std::vector<std::pair<std::string, int>>{{"s.css", 2},
                                                               {"a&b.html", 3},
                                                               {"area.html", 4},
                                                               {"i.png", 5},
                                                               {"j.png", 6},
                                                               {"k.png", 7},
                                                               {"t.png", 8},
                                                               {"bg.gif", 11}}));
    // The name of an anchor counts as an id, that of a map does not.
    EXPECT_EQ(links.arrIds, (std::vector<std::string>{"top", "n"}));
}
