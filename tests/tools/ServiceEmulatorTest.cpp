#include "tests/tools/EmulatorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {

// The string carries its own line ending, so it can stand in a request's head as a complete header
// line.
const std::string kForm = "Content-Type: application/x-www-form-urlencoded\r\n";
// Marks one row of a listing. An empty folder has no rows either, so its absence alone does not
// prove a refusal; the tests pair it with a check for the error text.
const std::string kCheckbox = "input type=\"checkbox\"";

// Accepts lower-case digits only. The empty test is needed because find_first_not_of also returns
// npos for an empty string, which would let a missing token pass.
bool IsHex(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The same size and seed give the same bytes on each run, so a failure can be repeated. One
// generator call is spent per byte and its low eight bits are kept.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST_F(EmulatorTest, GoodLoginRedirectsWithCookieAndToken) {
    // The password is turned into GBK before it is escaped, because the service compares it in its
    // own code page. It holds '&', '+' and '=', which would split or alter the form's fields if
    // sent bare.
    std::string body = "username=ann&password=" + UrlEncode(Gbk(kPassword)) + "&Submit=Login";
    RawReply reply = Send(PostRequest("/login.jsp", kForm, body));
    std::string head = reply.Head();
    ASSERT_EQ(reply.Status(), 302) << head;

    // In the service's order, the content type (with its ';') ahead of the cookie.
    size_t type = head.find("\r\nContent-Type: text/html; charset=GBK\r\n");
    // The leading line break ties the match to the start of a header line, so the same text inside
    // another header's value does not count.
    size_t cookie = head.find("\r\nSet-Cookie2: JSESSIONID=");
    size_t location = head.find("\r\nLocation: http://");
    // These must come before the order checks: npos is the largest size_t, so a missing Location
    // would still compare as later than the cookie.
    ASSERT_NE(type, std::string::npos);
    ASSERT_NE(cookie, std::string::npos);
    ASSERT_NE(location, std::string::npos);
    EXPECT_LT(type, cookie);
    EXPECT_LT(cookie, location);
    EXPECT_NE(head.find(";Version=1;Path=/\r\n", cookie), std::string::npos);
    EXPECT_NE(head.find("&from=login\r\n", location), std::string::npos);

    std::string redirect = ClientRedirect(head);
    // The address must name the host and port the client connected to, since the client follows it
    // as it stands.
    std::string prefix = "http://" + m_pEmulator->HostPort() + "/Members/welcome.jsp?token=";
    ASSERT_EQ(redirect.substr(0, prefix.size()), prefix);
    // The ASSERT above guarantees that the redirect is at least as long as the prefix; without it
    // this substr could throw.
    std::string token = redirect.substr(prefix.size());
    EXPECT_GE(token.size(), 16u);
    EXPECT_TRUE(IsHex(token)) << token;
    std::string session = ClientCookie(head);
    // 11 is the length of "JSESSIONID=". The cookie is compared by name only, as its value differs
    // from login to login.
    ASSERT_EQ(session.substr(0, 11), "JSESSIONID=");

    // The home page, fetched without the cookie, links to the site manager.
    RawReply home = Send(GetRequest(redirect.substr(redirect.find("/Members/"))));
    // The token from the redirect must reappear in the link, because the client has no other way
    // to learn the site manager's address.
    EXPECT_EQ(ClientSiteManagerLink(home.Body()), "/MembersA/siteManager.jsp?token=" + token);

    // Each login has a session of its own.
    RawReply again = Send(PostRequest("/login.jsp", kForm, body));
    // The very same form is sent twice, so a token or cookie derived from the name and password
    // alone would fail here.
    EXPECT_NE(ClientRedirect(again.Head()), redirect);
    EXPECT_NE(ClientCookie(again.Head()), session);
}

// A refused login is answered with status 200 and the form, not with an error status. A client can
// tell it only by the missing redirect and cookie and by the text.
TEST_F(EmulatorTest, BadLoginShowsTheFormAgain) {
    std::string password = UrlEncode(Gbk(kPassword));
    // The one good case proves the decoding: p%26ss+w%2Brd%3D%C3%DC becomes "p&ss w+rd=" and the
    // GBK bytes C3 DC, with the bare '+' read as a blank and %2B as a plus. The other cases each
    // spoil one thing, so a refusal can be traced to it.
    struct Case {
        const char* what;
        std::string body;
        bool good;
    } cases[] = {
        {"good, '+' for the blank", "username=ann&password=p%26ss+w%2Brd%3D%C3%DC&Submit=Login",
         true},
        {"wrong password", "username=ann&password=p%26ss&Submit=Login", false},
        {"wrong name", "username=bob&password=" + password + "&Submit=Login", false},
        {"name in another case", "username=Ann&password=" + password + "&Submit=Login", false},
        {"no password", "username=ann&Submit=Login", false},
        {"password as UTF-8, not GB18030", "username=ann&password=" + UrlEncode(kPassword), false},
        {"bytes that are no GB18030", "username=ann&password=%FF%FF", false},
        {"empty form", "", false},
    };
    for (const Case& c : cases) {
        RawReply reply = Send(PostRequest("/login.jsp", kForm, c.body));
        // The remaining checks describe the refused page, so the accepted login stops after its
        // status.
        if (c.good) {
            EXPECT_EQ(reply.Status(), 302) << c.what;
            continue;
        }
        EXPECT_EQ(reply.Status(), 200) << c.what;
        EXPECT_EQ(reply.Head().find("Set-Cookie2:"), std::string::npos) << c.what;
        EXPECT_EQ(reply.Head().find("Location:"), std::string::npos) << c.what;
        // A wrong name, a missing field and undecodable bytes all get this same text, so the
        // answer does not tell which part was wrong.
        EXPECT_NE(reply.Body().find("password is wrong"), std::string::npos) << c.what;
        EXPECT_NE(reply.Body().find("action=\"/login.jsp\""), std::string::npos) << c.what;
    }
}

// Token and cookie are tested as a pair: each case keeps one of them right and drops, invents or
// swaps the other, and all of them must be refused like an expired session.
TEST_F(EmulatorTest, MemberPagesNeedTheirSessionsCookieAndToken) {
    LogIn();
    // Copied now because the next LogIn overwrites both members with the second session's values.
    std::string token = m_strToken;
    std::string cookie = m_strCookie;
    LogIn(); // a second session
    std::string otherCookie = m_strCookie;

    struct Case {
        const char* what;
        std::string token, cookie;
    } cases[] = {
        {"no cookie", token, ""},
        {"unknown cookie", token, "JSESSIONID=00FF00FF"},
        {"cookie of another session", token, otherCookie},
        {"unknown token", "0123456789abcdef0123", cookie},
        {"no token", "", cookie},
    };
    // The cases run against one site, and index.html is the target of both the delete and the
    // rename. If either got through, the file would be gone for this case and the later ones.
    for (const Case& c : cases) {
        std::string base = "/MembersA/siteManager.jsp?token=" + c.token;
        RawReply list = Send(GetRequest(base + "&path=", c.cookie));
        EXPECT_NE(list.Body().find("session has expired"), std::string::npos) << c.what;
        EXPECT_EQ(list.Body().find(kCheckbox), std::string::npos) << c.what;

        // The answers to the delete and the rename are not read; the disk checks below decide
        // whether they had an effect.
        Send(GetRequest(base + "&section=file&action=delete&path=&filename=index%2Ehtml"
                               "&next=refresh&from=sm",
                        c.cookie));
        Send(GetRequest(base + "&section=file&action=rename&next=refreshClose"
                               "&original=%2Findex%2Ehtml&filename=%2Fmoved%2Ehtml",
                        c.cookie));
        RawReply upload = Send(UploadRequest(c.token, c.cookie, "", "new.txt", "data"));
        EXPECT_NE(upload.Body().find("session has expired"), std::string::npos) << c.what;
        EXPECT_TRUE(Exists(Site("index.html"))) << c.what;
        EXPECT_FALSE(Exists(Site("moved.html"))) << c.what;
        EXPECT_FALSE(Exists(Site("new.txt"))) << c.what;
    }

    RawReply home = Send(GetRequest("/Members/welcome.jsp?token=0123456789abcdef0123"));
    // An unknown token still gets a page, but one without a link to follow.
    EXPECT_EQ(ClientSiteManagerLink(home.Body()), "");
    // The second session is still logged in here, which shows that the refused requests did not
    // end it. The root has entries, so a working listing must contain a checkbox.
    EXPECT_NE(Member("&path=").Body().find(kCheckbox), std::string::npos);
}

TEST_F(EmulatorTest, ListingOfAGbkFolderReadsAsTheClientReadsIt) {
    // The length is chosen so that the size column must read "123", a value none of the folder's
    // other entries has.
    WriteFile(Site("文档/b.txt"), std::string(123, 'b'));
    LogIn();
    // "文档/" in GB18030, every byte escaped, as the client sends it.
    const std::string folder = "%CE%C4%B5%B5%2F";
    // Checks the helpers before relying on them: CE C4 and B5 B5 are the two characters, 2F is the
    // slash.
    ASSERT_EQ(UrlEncode(Gbk("文档/")), folder);
    RawReply reply = Member("&path=" + folder);
    ASSERT_EQ(reply.Status(), 200);
    EXPECT_NE(reply.Head().find("Content-Type: text/html; charset=GBK"), std::string::npos);
    std::string html = reply.Body();
    EXPECT_NE(html.find("<head>"), std::string::npos);
    EXPECT_NE(html.find("<title>"), std::string::npos);

    ClientListing listing = ClientParse(html);
    // Folders come first and show "-" for a size, then the files in order. The names are expected
    // in GBK because ClientParse leaves the page's bytes unconverted.
    std::vector<std::pair<std::string, std::string>> expected = {
        {Gbk("子目录"), "-"}, {"b.txt", "123"}, {Gbk("说明.txt"), "6"}};
    EXPECT_EQ(listing.arrRows, expected);

    // The page's script address is split in two. The folder, "&filename=" and the name go between
    // the parts to make a full delete request, as the delete test does.
    EXPECT_EQ(listing.strDeletePrefix, SiteManager("&section=file&action=delete&path="));
    EXPECT_EQ(listing.strDeleteSuffix, "&next=refresh&from=sm");

    // The folder tree links to every folder of the site, the root first, depth first.
    std::vector<std::string> links = FolderLinks(html);
    // Each folder is written as its path parameter would be: relative to the site, closed by a
    // slash and fully escaped. The root is the empty string.
    std::vector<std::string> folders = {"",
                                        UrlEncode("a/"),
                                        UrlEncode("a/b/"),
                                        UrlEncode("empty/"),
                                        UrlEncode("img/"),
                                        folder,
                                        UrlEncode(Gbk("文档/子目录/"))};
    for (const std::string& f : folders) {
        EXPECT_NE(std::find(links.begin(), links.end(), f), links.end()) << f;
    }
    // The link leading out of the site is no folder of the site.
    EXPECT_EQ(std::find(links.begin(), links.end(), "link%2F"), links.end());

    // The root: folders first, each sorted; a trailing '/' is optional.
    ClientListing root = ClientParse(Member("&path=").Body());
    std::vector<std::pair<std::string, std::string>> rootRows = {
        {"a", "-"}, {"empty", "-"}, {"img", "-"}, {Gbk("文档"), "-"}, {"index.html", "2048"}};
    EXPECT_EQ(root.arrRows, rootRows);
    // The second argument needs its outer parentheses: the preprocessor does not treat braces or
    // angle brackets as grouping, so the commas inside would split it into several macro
    // arguments.
    EXPECT_EQ(ClientParse(Member("&path=a%2Fb").Body()).arrRows,
              (std::vector<std::pair<std::string, std::string>>{{"c.txt", "1"}}));
    EXPECT_TRUE(ClientParse(Member("&path=empty%2F").Body()).arrRows.empty());

    RawReply missing = Member("&path=nothing%2F");
    // An empty folder and a missing one both have no rows; only the error text tells them apart.
    EXPECT_EQ(missing.Body().find(kCheckbox), std::string::npos);
    EXPECT_NE(missing.Body().find("does not exist"), std::string::npos);
}

// Only '"' and '>' are turned into entities, while '&' and '<' stay as they are: "a&b <c>.txt" is
// listed as "a&b <c&gt;.txt". ClientParse does not decode entities, so the expected names still
// contain them.
TEST_F(EmulatorTest, NamesThatWouldEndTheCheckboxValueAreEscaped) {
    WriteFile(Site("odd/say \"hi\">.txt"), "q");
    WriteFile(Site("odd/a&b <c>.txt"), "a");
    LogIn();
    ClientListing listing = ClientParse(Member("&path=odd%2F").Body());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a&b <c&gt;.txt", "1"}, {"say &quot;hi&quot;&gt;.txt", "1"}};
    EXPECT_EQ(listing.arrRows, expected);
}

TEST_F(EmulatorTest, DeleteByTheScriptsAddressRemovesTheEntry) {
    WriteFile(Site("文档/a b+c.txt"), "x");
    LogIn();
    // The root's page supplies the address parts for deletes in other folders too, since neither
    // part contains a folder.
    ClientListing listing = ClientParse(Member("&path=").Body());
    // The folder must end in a slash, or be empty for the root, and both arguments must already be
    // in GBK where they hold non-ASCII characters. Only the escaping is done here.
    auto remove = [&](const std::string& folder, const std::string& name) {
        return Send(GetRequest(listing.strDeletePrefix + UrlEncode(folder) +
                                   "&filename=" + UrlEncode(name) + listing.strDeleteSuffix,
                               m_strCookie));
    };

    // The name has both a blank and a '+', which a form-style decoder would confuse if either went
    // out unescaped.
    RawReply reply = remove(Gbk("文档/"), "a b+c.txt");
    EXPECT_FALSE(Exists(Site("文档/a b+c.txt")));
    // The answer is the folder's page again, without the entry.
    ClientListing after = ClientParse(reply.Body());
    // Two entries remain of the three: the subfolder and the text file that were there before this
    // test added its own.
    EXPECT_EQ(after.arrRows.size(), 2u);
    EXPECT_NE(reply.Body().find("was deleted"), std::string::npos);

    remove("", "index.html");
    EXPECT_FALSE(Exists(Site("index.html")));

    // A folder goes only when it is empty.
    reply = remove("a/", "b");
    EXPECT_TRUE(Exists(Site("a/b/c.txt")));
    // The refusal must leave the folder's content alone as well, so the file inside it is checked,
    // not just the folder.
    EXPECT_NE(reply.Body().find("is not empty"), std::string::npos);
    remove("", "empty");
    EXPECT_FALSE(Exists(Site("empty")));

    reply = remove("img/", "nothing.gif");
    EXPECT_NE(reply.Body().find("There is no"), std::string::npos);
    // The failed delete still answers with the folder's page, which lists its one picture.
    EXPECT_EQ(ClientParse(reply.Body()).arrRows.size(), 1u);
}

TEST_F(EmulatorTest, RenameMovesFilesAndFoldersOnlyWhereAllowed) {
    LogIn();
    // Both paths start at the site's root with a leading '/', and are given in UTF-8; the lambda
    // converts them to GBK and escapes them.
    auto rename = [&](const std::string& from, const std::string& to) {
        return Send(
            GetRequest(SiteManager("&section=file&action=rename&next=refreshClose&original=" +
                                   UrlEncode(Gbk(from)) + "&filename=" + UrlEncode(Gbk(to))),
                       m_strCookie));
    };
    // The order of the cases matters, as each starts from the site the previous ones left.
    // index.html becomes home.htm, which then moves into img and serves as the source of later
    // refusals. Moving a/b into empty sets up the case that tries to move empty into its own
    // subfolder. A refused case names a file in landed that must still be in place.
    struct Case {
        const char* from;
        const char* to;
        bool done;
        const char* gone;   // relative to the site; "" when nothing must go
        const char* landed; // relative to the site
    } cases[] = {
        {"/index.html", "/home.htm", true, "index.html", "home.htm"},
        {"/home.htm", "/img/home.htm", true, "home.htm", "img/home.htm"},
        {"/img/pic.gif", "/文档/子目录/图.gif", true, "img/pic.gif", "文档/子目录/图.gif"},
        {"/a/b", "/empty/b", true, "a/b", "empty/b/c.txt"},
        {"/img/home.htm", "/文档/说明.txt", false, "", "img/home.htm"},
        {"/img/home.htm", "/nothing/home.htm", false, "", "img/home.htm"},
        {"/nothing.htm", "/x.htm", false, "", "文档/说明.txt"},
        {"/empty", "/empty/b/inner", false, "", "empty/b/c.txt"},
        {"img/home.htm", "/y.htm", false, "", "img/home.htm"},
    };
    for (const Case& c : cases) {
        RawReply reply = rename(c.from, c.to);
        std::string what = std::string(c.from) + " -> " + c.to;
        // Comparing the search result with done covers both directions: the success text must be
        // there for an allowed move and absent for a refused one.
        EXPECT_EQ(reply.Body().find("was renamed to") != std::string::npos, c.done) << what << "\n"
                                                                                    << reply.Body();
        // The answer closes its window after a refusal too, so this holds whatever done says.
        EXPECT_EQ(reply.Body().find("window.close()") != std::string::npos, true) << what;
        if (*c.gone != '\0') {
            EXPECT_FALSE(Exists(Site(c.gone))) << what;
        }
        EXPECT_TRUE(Exists(Site(c.landed))) << what;
    }
    // The refused move onto this file must not have replaced its content.
    EXPECT_EQ(ReadFile(Site("文档/说明.txt")), "readme");
    EXPECT_EQ(ReadFile(Site("文档/子目录/图.gif")), "GIF89a-pic");
}

TEST_F(EmulatorTest, UploadStoresTheBytesUnderTheNameAfterThePath) {
    LogIn();
    std::string big = RandomBytes(3 * 1024 * 1024 + 17, 7);
    // The length is passed explicitly because the literal starts with a NUL byte, where a plain C
    // string would end.
    big.replace(1000, 4, std::string("\0\xFF\0\xFF", 4));
    // The replacement is exactly 20 bytes, so the size stays 3145745. It looks like the start of a
    // boundary line, and a reader that stops at any line break followed by two dashes would cut
    // the file here.
    big.replace(5000, 20, "\r\n--not a boundary\r\n");
    // The stored name is what follows the last '\\' or '/' of the sent file name. That split has
    // to respect GBK characters: in the 乗 case a search by single bytes would find the backslash
    // inside the last character and leave only ".txt". The last case shows that an existing file
    // is replaced and that a slash after the folder is accepted.
    struct Case {
        std::string dir, fileName, data, stored;
    } cases[] = {
        {"", "C:\\web\\empty.bin", "", "empty.bin"},
        {"/img", "C:\\web\\one.bin", "\xFF", "img/one.bin"},
        {"/a/b", "/home/ann/big.bin", big, "a/b/big.bin"},
        {Gbk("/文档"), Gbk("D:\\资料\\图片.jpg"), "jpeg", "文档/图片.jpg"},
        // The second byte of "乗" in GBK is a backslash.
        {"", Gbk("D:\\乗\\乗.txt"), "0x5C", "乗.txt"},
        {"/img/", "pic.gif", "replaced", "img/pic.gif"},
    };
    for (const Case& c : cases) {
        RawReply reply = Upload(c.dir, c.fileName, c.data);
        EXPECT_NE(reply.Body().find("was uploaded"), std::string::npos) << c.stored;
        EXPECT_EQ(ReadFile(Site(c.stored)), c.data) << c.stored;
    }
    // No temporary file stays behind.
    for (const char* folder : {"", "img", "a/b", "文档"}) {
        for (const std::string& name : ListFolder(Site(folder))) {
            EXPECT_EQ(name.find(".sitedock-upload-"), std::string::npos) << folder << name;
        }
    }

    // Each case fails for its own reason: a missing folder, a path that leaves an empty name after
    // its last backslash, a name already taken by a folder, and a folder value that does not
    // decode.
    struct Refused {
        std::string dir, fileName, why;
    } refused[] = {
        {"/nothing", "x.bin", "does not exist"},
        {"", "C:\\web\\", "No file was chosen"},
        {"", "C:\\web\\img", "There is a folder"},
        {"\xFF", "x.bin", "code page"},
    };
    for (const Refused& r : refused) {
        RawReply reply = Upload(r.dir, r.fileName, "data");
        EXPECT_NE(reply.Body().find(r.why), std::string::npos) << r.fileName << reply.Body();
    }
    EXPECT_FALSE(Exists(Site("x.bin")));
    EXPECT_TRUE(std::filesystem::is_directory(Site("img")));
}

TEST_F(EmulatorTest, UploadCutShortLeavesNoFile) {
    LogIn();
    // The request is built whole first, so its head announces the full body although only about
    // half of the bytes are sent.
    std::string request =
        UploadRequest(m_strToken, m_strCookie, "/img", "cut.bin", RandomBytes(512 * 1024, 3));
    // Half the body, then the connection ends.
    RawReply reply = Send(request.substr(0, request.size() / 2), 500);
    // The service must not answer a request whose body never arrived in full.
    EXPECT_TRUE(reply.strRaw.empty());
    bool clean = false;
    // The service may notice the broken connection only after Send has returned, so the folder is
    // polled for up to 200 times 25 ms, five seconds in all, and the loop ends as soon as the
    // state is right.
    for (int i = 0; i < 200 && !clean; ++i) {
        std::vector<std::string> names = ListFolder(Site("img"));
        // The exact list is compared, which rules out a temporary file as well as a partial
        // cut.bin.
        clean = names == std::vector<std::string>{"pic.gif"};
        if (!clean)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(clean);
}

TEST_F(EmulatorTest, NothingOutsideTheSiteIsReachable) {
    LogIn();
    // Kept for the comparison at the end, after all the attempts below.
    const std::string before = ReadFile(m_strOutside + "/secret.txt");
    // Folder values of the listing and the delete, raw as they go on the wire.
    const char* folders[] = {
        "..%2F",   "%2E%2E",       "%2F",       "%2Fimg%2F", "img%2F..%2F..%2F",
        "link%2F", "img%2F%2E%2F", "img%00%2F", "%FF%FE",    "a%2F%2Fb%2F"};
    for (const char* folder : folders) {
        RawReply list = Member(std::string("&path=") + folder);
        EXPECT_EQ(list.Body().find(kCheckbox), std::string::npos) << folder;
        EXPECT_NE(list.Body().find("<h2>Error</h2>"), std::string::npos) << folder;
        // The reply is not looked at; that secret.txt survived is checked on disk at the end.
        Member(std::string("&section=file&action=delete&path=") + folder +
               "&filename=secret%2Etxt&next=refresh&from=sm");
    }
    // A file name must be a single entry of the folder, so a/b is refused although it exists. The
    // NUL is sent as the text %00, so these C strings are not cut short.
    const char* names[] = {"..", ".", "..%2Foutside", "a%2Fb", "x%00y", "%0D%0A", "%FF"};
    for (const char* name : names) {
        RawReply reply = Member(std::string("&section=file&action=delete&path=&filename=") + name +
                                "&next=refresh&from=sm");
        EXPECT_NE(reply.Body().find("<h2>Error</h2>"), std::string::npos) << name;
    }
    // The values are already escaped and go out as they are. The source leads outside in the first
    // two cases and the target in the next two; the last two have an empty path part and the root
    // itself as the target.
    struct Move {
        const char* from;
        const char* to;
    } moves[] = {
        {"%2F..%2Foutside%2Fsecret.txt", "%2Fstolen.txt"},
        {"%2Flink%2Fsecret.txt", "%2Fstolen.txt"},
        {"%2Findex.html", "%2F..%2Fplanted.html"},
        {"%2Findex.html", "%2Flink%2Fplanted.html"},
        {"%2Findex.html", "%2F%2Fplanted.html"},
        {"%2Findex.html", "%2F"},
    };
    for (const Move& m : moves) {
        RawReply reply = Member(std::string("&section=file&action=rename&next=refreshClose"
                                            "&original=") +
                                m.from + "&filename=" + m.to);
        EXPECT_EQ(reply.Body().find("was renamed to"), std::string::npos) << m.from << m.to;
    }
    for (const char* dir : {"/..", "/link", "/../outside", "//img", "/img/../.."}) {
        RawReply reply = Upload(dir, "planted.txt", "x");
        EXPECT_EQ(reply.Body().find("was uploaded"), std::string::npos) << dir;
    }
    // C:\web\.. looks harmless until the local path is stripped and ".." is left, so the name has
    // to be checked after the stripping.
    for (const char* name : {"..", "C:\\web\\..", "."}) {
        RawReply reply = Upload("/img", name, "x");
        EXPECT_EQ(reply.Body().find("was uploaded"), std::string::npos) << name;
    }
    // The dots and slashes appear both plain and escaped, so the check has to follow the decoding.
    // In the last target a name cut at the NUL would be pic.gif, which exists.
    for (const char* target :
         {"/ann/../outside/secret.txt", "/ann/%2E%2E/outside/secret.txt", "/ann/link/secret.txt",
          "/ann/..%2Foutside%2Fsecret.txt", "/ann/img/pic.gif%00.txt"}) {
        RawReply reply = Send(GetRequest(target));
        EXPECT_EQ(reply.Status(), 404) << target;
        // The targets themselves contain the word, so this also requires that the error page does
        // not repeat the requested path.
        EXPECT_EQ(reply.Body().find("secret"), std::string::npos) << target;
    }

    EXPECT_EQ(ReadFile(m_strOutside + "/secret.txt"), before);
    EXPECT_EQ(ListFolder(m_strOutside), std::vector<std::string>{"secret.txt"});
    // The parent folder must hold just its two original entries; a planted file next to the site
    // would show up here.
    EXPECT_EQ(ListFolder(m_folder.Path()), (std::vector<std::string>{"outside", "site"}));
    EXPECT_TRUE(Exists(Site("index.html")));
    EXPECT_FALSE(Exists(Site("stolen.txt")));
}

TEST_F(EmulatorTest, PublicPagesServeTheSiteByItsMembersName) {
    RawReply page = Send(GetRequest("/ann/index.html"));
    EXPECT_EQ(page.Status(), 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html");
    EXPECT_EQ(page.Body(), std::string(2048, 'x'));

    // Public addresses carry names in UTF-8, three bytes to each of these characters, unlike the
    // GBK of the member pages.
    RawReply text = Send(GetRequest("/ann/%E6%96%87%E6%A1%A3/%E8%AF%B4%E6%98%8E.txt"));
    EXPECT_EQ(text.Header("Content-Type"), "text/plain");
    EXPECT_EQ(text.Body(), "readme");
    EXPECT_EQ(Send(GetRequest("/ann/img/pic.gif")).Header("Content-Type"), "image/gif");

    // The targets are another member's name, a missing file, a folder, for which no listing is
    // offered, and a path without a member's name.
    for (const char* target : {"/bob/index.html", "/ann/nothing.htm", "/ann/img", "/index.html"}) {
        EXPECT_EQ(Send(GetRequest(target)).Status(), 404) << target;
    }
}

TEST_F(EmulatorTest, RequestLogKeepsWhatTheClientSentInOrder) {
    LogIn();
    Send(GetRequest("/Members/welcome.jsp?token=" + m_strToken));
    Member("&path=img%2F");
    std::vector<EmulatorRequest> log = m_pEmulator->Requests();
    // Three entries mean that LogIn sent a single request and did not follow the redirect itself.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].strMethod, "POST");
    EXPECT_EQ(log[0].strTarget, "/login.jsp");
    EXPECT_EQ(log[1].strTarget, "/Members/welcome.jsp?token=" + m_strToken);
    // A header that was not sent reads as an empty string. The home page request has to work
    // without the cookie.
    EXPECT_EQ(log[1].Header("Cookie"), "");
    EXPECT_EQ(log[2].Path(), "/MembersA/siteManager.jsp");
    // The query is kept exactly as sent, with its escapes, and starts after the '?'.
    EXPECT_EQ(log[2].Query(), "token=" + m_strToken + "&path=img%2F");
    // The lower-case name must find the same header, as HTTP header names ignore case.
    EXPECT_EQ(log[2].Header("cookie"), m_strCookie);
    // Guards the index below, which would otherwise read past the end of a short list.
    ASSERT_GE(log[2].arrHeaders.size(), 2u);
    EXPECT_EQ(log[2].arrHeaders[0].first, "Accept");
    m_pEmulator->ClearRequests();
    EXPECT_TRUE(m_pEmulator->Requests().empty());
}

} // namespace

namespace {

// The spare style keeps what the client reads in a page and changes the rest.
TEST_F(EmulatorTest, SparePagesKeepWhatTheClientReadsAndChangeTheRest) {
    m_pEmulator->SetPageStyle(PageStyle::Spare);
    std::string body = "username=ann&password=" + UrlEncode(Gbk(kPassword)) + "&Submit=Login";
    RawReply login = Send(PostRequest("/login.jsp", kForm, body));
    ASSERT_EQ(login.Status(), 302) << login.strRaw;
    EXPECT_EQ(ClientCookie(login.Head()).substr(0, 11), "JSESSIONID=");
    EXPECT_LT(login.Head().find("Location:"), login.Head().find("Set-Cookie2:"));
    LogIn();

    RawReply home = Send(GetRequest("/Members/welcome.jsp?token=" + m_strToken));
    EXPECT_EQ(ClientSiteManagerLink(home.Body()), "/MembersA/siteManager.jsp?token=" + m_strToken);
    EXPECT_NE(home.Body().find("href='/Members/welcome.jsp?token="), std::string::npos);

    RawReply root = Member("&path=");
    ASSERT_EQ(root.Status(), 200);
    EXPECT_EQ(root.Header("Content-Length"), "");
    const std::string html = root.Body();
    EXPECT_NE(html.find("<meta charset="), std::string::npos);
    EXPECT_EQ(html.find("processUpload"), std::string::npos);
    EXPECT_NE(html.find("\r\n"), std::string::npos);
    EXPECT_NE(html.find(">\n"), std::string::npos);
    // Folder links relative to the page, single-quoted, with "&amp;"; none absolute.
    EXPECT_NE(html.find("href='siteManager.jsp?token=" + m_strToken + "&amp;path=img%2F'"),
              std::string::npos);
    EXPECT_TRUE(FolderLinks(html).empty());
    // Tables before and after the file table, the script after it.
    size_t files = html.find("class='files'");
    ASSERT_NE(files, std::string::npos);
    EXPECT_LT(html.find("<table"), files);
    EXPECT_NE(html.find("<table", html.find("</table>", files)), std::string::npos);
    EXPECT_GT(html.find("function delfunc"), html.find("</table>", files));

    ClientListing listing = ClientParse(html);
    std::vector<std::pair<std::string, std::string>> rows = {{"a", "&nbsp;"},
                                                             {"empty", "&nbsp;"},
                                                             {"img", "&nbsp;"},
                                                             {Gbk("文档"), "&nbsp;"},
                                                             {"index.html", "2048"}};
    EXPECT_EQ(listing.arrRows, rows);
    EXPECT_EQ(listing.strDeletePrefix, SiteManager("&action=delete&section=file&path="));
    EXPECT_EQ(listing.strDeleteSuffix, "&from=sm&next=refresh");
    Send(GetRequest(listing.strDeletePrefix + "&filename=index%2Ehtml" + listing.strDeleteSuffix,
                    m_strCookie));
    EXPECT_FALSE(Exists(Site("index.html")));

    // An empty folder: no table at all, the script all the same.
    const std::string empty = Member("&path=empty%2F").Body();
    EXPECT_EQ(empty.find("<table"), std::string::npos);
    EXPECT_EQ(ClientParse(empty).strDeletePrefix, listing.strDeletePrefix);

    // The log-in page in another spelling, also as the answer to an expired session.
    for (const std::string& page :
         {Send(GetRequest("/login.jsp")).Body(), Send(GetRequest(SiteManager("&path="))).Body()}) {
        EXPECT_NE(page.find("<FORM NAME=login METHOD=post ACTION='/login.jsp'>"),
                  std::string::npos);
        EXPECT_NE(page.find("TYPE=password"), std::string::npos);
        EXPECT_EQ(page.find(kCheckbox), std::string::npos);
    }

    // Uploads and renames answer in the same style, without a length.
    RawReply upload = Upload("/img", "C:\\web\\new.gif", "GIF");
    EXPECT_EQ(ReadFile(Site("img/new.gif")), "GIF");
    EXPECT_EQ(upload.Header("Content-Length"), "");
    EXPECT_NE(upload.Body().find("<meta charset="), std::string::npos);
}

} // namespace
