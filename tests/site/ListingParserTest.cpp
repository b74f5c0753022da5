// The listing is read out of a page made for a browser, so the parser is the
// most fragile part of the client: these cases pin down what it takes from a
// real-looking page and what it yields when the page is not what it expects.
#include "site/ListingParser.h"
#include "site/SiteManager.h"
#include "tests/support/RecordingReporter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace {

// Feeds pages, built in the tests or read from a fixture file, to the site client's parser and
// compares what it leaves in the client: the entries, the two fragments of the delete link and the
// folders. Parse makes a new client for each page, so one case cannot leak into the next; the last
// test instead keeps one client over two pages. Row and kScript supply the markup that the cases
// share. The verdict on whether a page is a listing is tested apart from the client, through
// ReadListingPage and JudgeListing.
std::string ReadFixture(const std::string& name) {
    // Binary mode keeps the stored bytes, among them names that are not UTF-8. A file that cannot
    // be opened gives an empty string here rather than an error; the tests then fail on their own
    // comparisons.
    std::ifstream in(std::string(SITEDOCK_FIXTURES_DIR) + "/" + name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Copies of the results, since the client that held them ends with Parse. Names and sizes become
// pairs of strings, which compare with == and print in a failure without further code.
struct Parsed {
    std::vector<std::pair<std::string, std::string>> entries;
    std::string prefix, suffix;
    std::vector<std::string> folders;
};

// Runs one page through a client of its own. The reporter is declared before the client that is
// given it, and so outlives it.
Parsed Parse(const std::string& html) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.ParseListing(html);
    Parsed p;
    for (const RemoteEntry& e : site.m_arrEntries)
        p.entries.emplace_back(e.strName, e.strSize);
    p.prefix = site.m_strDeletePrefix;
    p.suffix = site.m_strDeleteSuffix;
    p.folders = site.GetFolders();
    // Holds for every page passed in, broken ones included: parsing alone must report nothing. It
    // is an EXPECT because an ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(reporter.m_arrMessages.empty());
    return p;
}

// The link is spread over quoted pieces with script variables between them. The parser is to take
// the first piece, up to "path=", as the prefix and the last, "&next=refresh", as the suffix; the
// "&filename=" between them belongs to neither.
const std::string kScript =
    "<script>function delfunc(filename) { if (confirm('Delete?')) { document.location = "
    "'/MembersA/siteManager.jsp?token=t1&section=file&action=delete&path=' + folder + "
    "'&filename=' + filename + '&next=refresh'; } }</script>";

// The tag comes without its angle brackets, which are added here, so a case can end it as it
// likes, even with a blank before the '>'. The size goes into the right-aligned cell, the last of
// the row.
std::string Row(const std::string& tag, const std::string& size) {
    return "<tr><td><" + tag + "></td><td>name</td><td align=\"right\">" + size + "</td></tr>";
}

TEST(ListingParser, ReadsRowsFragmentsAndFoldersOfAServicePage) {
    // Entries and folders are separate results: "images" is an entry without a slash and also the
    // folder "images/", while "images/thumbs/" is a folder that has no entry. Both lists are
    // compared in order.
    Parsed p = Parse(ReadFixture("listing/service-page.html"));
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"images", "0 bytes"},
        {"index.html", "2.00 KB"},
        {"\xCE\xC4\xB5\xB5.txt", "1023 bytes"}, // raw page bytes, not converted
        {"photo 2004.jpg", "1.50 MB"},
    };
    EXPECT_EQ(p.entries, entries);
    EXPECT_EQ(p.prefix, "/MembersA/siteManager.jsp?token=4f1c9e&section=file&action=delete&path=");
    EXPECT_EQ(p.suffix, "&next=refresh&from=sm");
    const std::vector<std::string> folders = {"images/", "images/thumbs/", "\xCE\xC4\xB5\xB5/"};
    EXPECT_EQ(p.folders, folders);
}

TEST(ListingParser, NameAndSizeCases) {
    // The size is the number at the start of the cell: " +77x" gives 77, while "-" and "about 5"
    // give 0. "-1" wraps to 4294967295, which is just under 4 GB and shows as "3.99 GB" because
    // the decimals are cut off, not rounded. Likewise 2048 / 1024 gives "2.00 KB". A doubled quote
    // around the value is dropped on both sides.
    const struct {
        std::string row;
        std::string name, size;
    } cases[] = {
        {Row("input type=\"checkbox\" name=\"f\" value = \"index.html\"", "2048"), "index.html",
         "2.00 KB"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"\"a.htm\"\"", "1"), "a.htm", "1 bytes"},
        // A blank before '>' stays in the name, and so the closing quote does too.
        {Row("input type=\"checkbox\" name=\"f\" value = \"b.htm\" ", "0"), "b.htm\" ", "0 bytes"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"dir\"", "-"), "dir", "0 bytes"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"c\"", "about 5"), "c", "0 bytes"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"d\"", " +77x"), "d", "77 bytes"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"e\"", "-1"), "e", "3.99 GB"},
        {Row("input type=\"checkbox\" name=\"f\" value = \"&amp;\"", "5"), "&amp;", "5 bytes"},
    };
    for (const auto& c : cases) {
        Parsed p = Parse("<table>" + c.row + "</table>");
        // An ASSERT, because the lines below index the first entry, which would be out of range if
        // the row gave none.
        ASSERT_EQ(p.entries.size(), 1u) << c.row;
        EXPECT_EQ(p.entries[0].first, c.name) << c.row;
        EXPECT_EQ(p.entries[0].second, c.size) << c.row;
    }
}

// A checkbox value cannot tell a name holding "&gt;" from one holding '>':
// the name cell, which writes '&' as "&amp;", settles it, in either page's rows.
TEST(ListingParser, TheNameCellTellsAReferenceFromTheTextItSpells) {
    // Puts value and cell into the markup unescaped, so each case decides which references stand
    // in the checkbox and which in the link text.
    const auto classic = [](const std::string& value, const std::string& cell) {
        return "<tr class=\"row\"><td><input type=\"checkbox\" name=\"f\" value = \"" + value +
               "\"></td><td><a href=\"/ann/x\">" + cell +
               "</a></td><td>2006-05-04</td><td align=\"right\">3</td></tr>";
    };
    // The same data in the other layout: line breaks between cells, single-quoted attributes and
    // one more attribute before the name. The value alone keeps its double quotes and the blanks
    // around '='.
    const auto spare = [](const std::string& value, const std::string& cell) {
        return "<tr class='file'>\n <td class='pick'><input type=\"checkbox\" class='pick' "
               "name='f' value = \"" +
               value + "\"></td>\n <td class='name'><a target='_blank' href='/ann/x'>" + cell +
               "</a></td>\n <td class='size' align='right'>3</td>\n</tr>\n";
    };
    // The cell is decoded once and compared with the possible readings of the value. For the value
    // "x&gt;" the cell "x&amp;gt;/" decodes to "x&gt;/", which without its slash is the value as
    // it stands, so nothing in it is decoded. The third case needs a mixed reading: &quot; becomes
    // a quote while &amp; stays, because the cell decodes to a"b&amp;c.
    const struct {
        std::string value, cell, name;
    } cases[] = {
        {"lt<gt&gt;", "lt&lt;gt&amp;gt;", "lt<gt&gt;"}, // the text "&gt;" itself
        {"lt<gt&gt;", "lt&lt;gt&gt;", "lt<gt>"},        // a '>'
        {"a&quot;b&amp;c", "a&quot;b&amp;amp;c", "a\"b&amp;c"},
        {"x&gt;", "x&amp;gt;/", "x&gt;"}, // a folder's cell ends in '/'
        {"r&d.htm", "r&amp;d.htm", "r&d.htm"},
        // A cell that spells no reading of the value: the value's references are read.
        {"y&gt;", "something else", "y>"},
        {"z&gt;", "", "z>"},
    };
    // The two lambdas have different types, so both are wrapped in std::function to fit one list.
    for (const auto& c : cases)
        for (const std::function<std::string(const std::string&, const std::string&)>& row :
             {std::function<std::string(const std::string&, const std::string&)>(classic),
              std::function<std::string(const std::string&, const std::string&)>(spare)}) {
            // Adds the row's markup to any failure in this round, also to one raised inside Parse,
            // which does not know the case.
            SCOPED_TRACE(row(c.value, c.cell));
            const Parsed p = Parse("<table>" + row(c.value, c.cell) + "</table>");
            ASSERT_EQ(p.entries.size(), 1u);
            EXPECT_EQ(p.entries[0].first, c.name);
        }
}

// The heading row has a right-aligned cell but no checkbox, so it must give no entry. The 999999
// in the second table must not become the size of "b", whose own cell says 10.
TEST(ListingParser, EachRowTakesItsOwnLastCellAndTheLastRowEndsAtTheTable) {
    std::string page = "<table><tr><td>h</td><td align=\"right\">Size</td></tr>" +
                       Row("input type=\"checkbox\" value = \"a\"", "2048") +
                       Row("input type=\"checkbox\" value = \"b\"", "10") + "</table>" +
                       "<table><tr><td align=\"right\">999999</td></tr></table>";
    Parsed p = Parse(page);
    ASSERT_EQ(p.entries.size(), 2u);
    EXPECT_EQ(p.entries[0].second, "2.00 KB");
    EXPECT_EQ(p.entries[1].second, "10 bytes");
}

// Whatever marker a page lacks, the parser yields something sane and stops.
TEST(ListingParser, MissingMarkersNeverFailNorReadOutsideThePage) {
    // A checkbox counts as an entry once its quoted value is closed, even if the size cell is cut
    // off or absent; without a closed value there is none. The prefix likewise needs its closing
    // quote: '/a?b&path= without one gives nothing, with one it is taken although no suffix
    // follows. A last piece such as 'tail', unlike '&next=refresh', gives no suffix.
    const struct {
        std::string page;
        size_t entries;
        std::string prefix, suffix;
    } cases[] = {
        {"", 0, "", ""},
        {"<html>session expired</html>" + kScript, 0,
         "/MembersA/siteManager.jsp?token=t1&section=file&action=delete&path=", "&next=refresh"},
        {"<table>" + Row("input type=\"checkbox\" name=\"f\"", "5") + "</table>", 0, "", ""},
        {"<table><tr><td><input type=\"checkbox\" value = \"cut", 0, "", ""},
        {"<table><tr><td><input type=\"checkbox\" value = \"x\"></td><td>12", 1, "", ""},
        {"<table><tr><td><input type=\"checkbox\" value = \"x\"></td><td align=r>12</td>", 1, "",
         ""},
        {"<input type=\"checkbox\" value = \"a\"><input type=\"checkbox\" value = \"b\">", 2, "",
         ""},
        {"<input type=\"checkbox\" value =>", 0, "", ""},
        {"function delfunc() { document.location", 0, "", ""},
        {"function delfunc() { document.location = '/a?b&path=", 0, "", ""},
        {"function delfunc() { document.location = '/a?b&path=';", 0, "/a?b&path=", ""},
        {"function delfunc() { document.location = '/p?x&path=' + f + '&filename=' + n + 'tail'; }",
         0, "/p?x&path=", ""},
    };
    // Sizes are left out of the comparison, so these cases fix how many entries a damaged page
    // gives, not what their sizes read.
    for (const auto& c : cases) {
        Parsed p = Parse(c.page);
        EXPECT_EQ(p.entries.size(), c.entries) << c.page;
        EXPECT_EQ(p.prefix, c.prefix) << c.page;
        EXPECT_EQ(p.suffix, c.suffix) << c.page;
    }
}

TEST(ListingParser, ZeroBytesAreBytesLikeAnyOther) {
    using namespace std::string_literals;
    // The s suffix keeps the length of a literal that holds a zero byte; as a plain C string it
    // would end there. "20\0" and "48" are joined at run time because "\048" in one literal would
    // be read as the octal escape \04 followed by an 8.
    const std::string page = "<table>"s +
                             Row("input type=\"checkbox\" value = \"a\0b\""s, "20\0"s + "48") +
                             "<tr><td><input type=\"checkbox\" value = \"c\"></td><td>\0</td>"s +
                             "<td align=\"right\">10</td></tr></table>";
    Parsed p = Parse(page);
    // The zero stays inside the name but ends the number, so the size is 20 and not 2048. In the
    // second row a zero in a middle cell must not stop the search for the size cell after it.
    const std::vector<std::pair<std::string, std::string>> entries = {{"a\0b"s, "20 bytes"},
                                                                      {"c", "10 bytes"}};
    EXPECT_EQ(p.entries, entries);
}

// Pages of every shape, also those that lack the markers a row search looks
// for, cost the parser a bounded number of looks per byte: no search runs on
// past the row it is in.
TEST(ListingParser, WorkStaysWithinASmallMultipleOfThePageOnEveryShape) {
    // Ends inside the open value, so that each shape below can close it, or leave out the tag's
    // end, in its own way.
    const std::string box = "<input type=\"checkbox\" name=\"f\" value = \"";
    const std::string link = "<a href=\"/MembersA/siteManager.jsp?token=t";
    // Each function gives row i. Most put i into the name or folder, so those rows are all
    // different; the first drops the '<' of box because Row adds one itself.
    const std::vector<std::pair<const char*, std::function<std::string(int)>>> shapes = {
        {"service rows",
         [&](int i) { return Row(box.substr(1) + "n" + std::to_string(i) + "\"", "2048"); }},
        {"rows without <td cells",
         [&](int i) { return "<tr><th>" + box + std::to_string(i) + "\"></th><th>5</th></tr>"; }},
        {"rows without <tr", [&](int i) { return box + std::to_string(i) + "\"><td x>5</td>"; }},
        {"cells without </td>",
         [&](int i) { return "<tr><td>" + box + std::to_string(i) + "\"><td a>5"; }},
        {"cells without >", [&](int i) { return "<tr>" + box + std::to_string(i) + "\"><td "; }},
        {"tags without >", [&](int i) { return box + std::to_string(i) + "\" <td x"; }},
        {"only checkbox marks", [&](int) { return std::string("input type=\"checkbox\""); }},
        {"folder links",
         [&](int i) { return link + "&amp;path=d" + std::to_string(i) + "\">d</a>"; }},
        {"folder links without quote",
         [&](int i) { return link + "&amp;path=d" + std::to_string(i); }},
        {"one link of &amp;", [&](int) { return std::string("&amp;&amp;&amp;&amp;"); }},
        {"relative single-quoted links",
         [&](int i) {
             return "<a class='f' href='siteManager.jsp?token=t&amp;path=d" + std::to_string(i) +
                    "'>d</a>";
         }},
        {"page names outside tags", [&](int) { return std::string("< siteManager.jsp? x"); }},
        {"page names in a tag that never ends",
         [&](int) { return std::string("<a href='siteManager.jsp?"); }},
    };
    for (const auto& [name, row] : shapes) {
        // Two lengths tell linear work from quadratic: if each row searched on to the end of the
        // page, the looks per byte would grow about eightfold from 1000 to 8000 rows and break the
        // limit, while a bounded search stays level.
        for (int rows : {1000, 8000}) {
            // This shape starts with the open link instead of a table, so that all its rows
            // lengthen one href value. The name is made a std::string because == on two char
            // pointers would compare addresses.
            std::string page = std::string(name) == "one link of &amp;" ? link : "<table>";
            for (int i = 0; i < rows; ++i)
                page += row(i);
            page += "</table>" + kScript;
            // The result is dropped, as only the work counts here. The counter must be read before
            // any other page is parsed.
            Parse(page);
            const double perByte = static_cast<double>(ListingSearchedBytes()) / page.size();
            EXPECT_LT(perByte, 12.0)
                << name << ", " << rows << " rows, " << page.size() << " bytes";
        }
    }
}

// No rule fixes how a page writes its folder links: every spelling of the same
// link in HTML names the same folder.
TEST(ListingParser, FolderLinksInEverySpellingNameTheirFolders) {
    // A path is percent-decoded and given a closing slash only if it lacks one: "a%2Fb" becomes
    // "a/b/", and "%CE%C4%2F" gets no second slash. The order of the parameters does not matter,
    // and "#top" is no part of the path.
    const struct {
        std::string links;
        std::vector<std::string> folders;
    } cases[] = {
        {"<a href=\"/MembersA/siteManager.jsp?token=t&path=img\">", {"img/"}},
        {"<a href='/MembersA/siteManager.jsp?token=t&amp;path=img'>", {"img/"}},
        {"<a class=x href=/MembersA/siteManager.jsp?token=t&amp;path=a%2Fb>", {"a/b/"}},
        {"<A HREF='siteManager.jsp?token=t&amp;path=%CE%C4%2F'>", {"\xCE\xC4/"}},
        {"<a href=\"./siteManager.jsp?path=x&amp;token=t#top\">", {"x/"}},
        {"<a title='x' href=\"http://h/MembersA/siteManager.jsp?token=t&#38;path=y\">", {"y/"}},
        {"<a\nhref\n=\n'siteManager.jsp?token=t&amp;path=z'\n>", {"z/"}},
        // Not links to folders: the root, an action, another page, no tag, no href.
        {"<a href='siteManager.jsp?token=t&amp;path='>", {}},
        {"<a href='siteManager.jsp?token=t&amp;section=file&amp;action=delete&amp;path=d'>", {}},
        {"<a href='oldsiteManager.jsp?token=t&amp;path=d'>", {}},
        {"<p>siteManager.jsp?token=t&amp;path=d</p>", {}},
        {"<img src='siteManager.jsp?token=t&amp;path=d'>", {}},
        {"<a href=\"siteManager.jsp?token=t&amp;path=d>", {}}, // the quote never closes
        // Each folder once, in page order.
        {"<a href='siteManager.jsp?path=b'><a href=\"siteManager.jsp?path=a\">"
         "<a href=siteManager.jsp?path=b>",
         {"b/", "a/"}},
    };
    // The script added to each page names siteManager.jsp with a path as well, but outside any
    // link, so it must add no folder to the expected list.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.links + kScript).folders, c.folders) << c.links;
}

// A page counts as a folder listing by the marks such a page holds, and by
// nothing else: an upload form is not one of them.
TEST(ListingParser, ThePageSaysWhetherItIsAListing) {
    const std::string row = Row("input type=\"checkbox\" value = \"a\"", "5");
    // Carries a token but no path: it names no folder, yet it is enough to mark a page as a
    // listing.
    const std::string link = "<a href=\"/MembersA/siteManager.jsp?token=t\">Site Manager</a>";
    // With checkbox rows in the page, the table must close after the last of them: a row after
    // "</table>" makes the page Incomplete, just as a missing "</table>" does. Without rows the
    // script counts only if it holds the delete link, so an empty delfunc is not enough.
    const struct {
        std::string page;
        ListingVerdict verdict;
    } cases[] = {
        {"<table>" + row + "</table>", ListingVerdict::Listing},
        {"<table>" + row + row + "</table><p>after</p>", ListingVerdict::Listing},
        {"<table>" + row + row, ListingVerdict::Incomplete},
        {"<table>" + row + "</table>" + row, ListingVerdict::Incomplete},
        {"<table><tr><td><input type=\"checkbox\" value = \"a", ListingVerdict::Incomplete},
        // An empty folder: no rows, but the page's script or its links.
        {kScript, ListingVerdict::Listing},
        {"<div>" + link + "</div>", ListingVerdict::Listing},
        {"<a href='siteManager.jsp?token=t&amp;path=img'>img</a>", ListingVerdict::Listing},
        {"<table><tr><td>empty</td></tr></table>", ListingVerdict::NotAListing},
        {"<form action=\"/Members/processUpload.jsp?token=t\"></form>",
         ListingVerdict::NotAListing},
        {"function delfunc(f) { }", ListingVerdict::NotAListing},
        {"", ListingVerdict::NotAListing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeListing(ReadListingPage(c.page)), c.verdict) << c.page;
}

// ParseListing does not judge the page: one that is no listing still wipes the earlier results.
// Keeping the old fragments after a bad answer is left to its caller.
TEST(ListingParser, ALaterPageReplacesEntriesFragmentsAndFolders) {
    CRecordingReporter reporter;
    CSiteManager site(reporter);
    site.ParseListing(ReadFixture("listing/service-page.html"));
    // Makes sure that there was something to replace; otherwise the checks for empty results below
    // would pass without proving anything.
    ASSERT_FALSE(site.m_strDeletePrefix.empty());
    site.ParseListing("<html>expired</html>");
    EXPECT_TRUE(site.m_arrEntries.empty());
    EXPECT_TRUE(site.m_strDeletePrefix.empty());
    EXPECT_TRUE(site.GetFolders().empty());
}

} // namespace
