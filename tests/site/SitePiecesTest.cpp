#include "platform/FileAccess.h"
#include "platform/TextCodec.h"
#include "site/ByteSizeFormat.h"
#include "site/FileRequestBody.h"
#include "site/SiteManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Escaping works byte by byte with upper-case hex, so even '-', '_', '.' and '~' are escaped, and
// the two bytes of one Chinese character become two escapes.
TEST(URLEncode, KeepsOnlyLettersAndDigits) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"x+y", "x%2By"},
        {"A-Z_0.9", "A%2DZ%5F0%2E9"},
        {"\xCE\xC4", "%CE%C4"},
        {"", ""},
        {"my docs/2004", "my%20docs%2F2004"},
        {"~%&=?", "%7E%25%26%3D%3F"},
    };
    for (const auto& [plain, encoded] : cases)
        EXPECT_EQ(URLEncode(plain.c_str()), encoded) << plain;
    // An explicit length overrules the terminator: four bytes take in the NUL and the 'c' behind
    // it, while two bytes stop short of the end.
    EXPECT_EQ(URLEncode("ab\0c", 4), "ab%00c");
    EXPECT_EQ(URLEncode("abc", 2), "ab");
}

// Case does not matter, but the extension must be on the short list: ".jpeg" falls back to the
// general type although ".jpg" is known. A dot in a folder name must not pass for an extension.
TEST(GetContentType, ByLowerCaseExtensionOfTheWholePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\web\\index.HTM", "text/html"},
        {"/home/ann/web/page.html", "text/html"},
        {"a.zip", "application/x-zip-compressed"},
        {"s.css", "text/css"},
        {"r.TXT", "text/plain"},
        {"p.jpg", "image/jpeg"},
        {"p.gif", "image/gif"},
        {"m.swf", "application/x-shockwave-flash"},
        {"C:\\web\\photo.jpeg", "application/octet-stream"},
        {"C:\\web\\logo.png", "application/octet-stream"},
        {"C:\\web\\README", "application/octet-stream"},
        {"C:\\my.site\\README", "application/octet-stream"},
        {"htm", "text/html"}, // no dot: the whole path is compared
    };
    for (const auto& [path, type] : cases)
        EXPECT_STREQ(CSiteManager::GetContentType(path), type.c_str()) << path;
}

TEST(FormatByteSize, ThreeSignificantDigitsCutNotRounded) {
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0 bytes"},           {1023, "1023 bytes"},       {1024, "1.00 KB"},
        {2048, "2.00 KB"},        {1535, "1.49 KB"},          {10 * 1024, "10.0 KB"},
        {1023 * 1024, "0.99 MB"}, {1024 * 1024, "1.00 MB"},   {1572864, "1.50 MB"},
        {150ull << 20, "150 MB"}, {4294967295ull, "3.99 GB"}, {1ull << 40, "1.00 TB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

TEST(CompareListedSizes, OrdersTextsAsTheByteCountsTheyStandFor) {
    // Byte counts around every unit's edges, where the texts' own order
    // ("1.00 KB" < "999 bytes") and the numbers' ("0.97 MB" < "999 KB") mislead.
    std::vector<uint64_t> counts = {0,    1,    9,    10,   99,    100,  999,
                                    1000, 1023, 1024, 1535, 10239, 10240};
    for (int nShift = 10; nShift <= 60; nShift += 10)
        for (const uint64_t unit = 1ull << nShift;
             uint64_t factor : {1ull, 9ull, 10ull, 99ull, 100ull, 999ull, 1000ull, 1023ull})
            for (int64_t delta : {-1, 0, 1})
                if (unit * factor / factor == unit)
                    counts.push_back(unit * factor + static_cast<uint64_t>(delta));
    counts.push_back(UINT64_MAX);
    std::sort(counts.begin(), counts.end());
    for (size_t i = 0; i + 1 < counts.size(); ++i) {
        const std::string a = FormatByteSize(counts[i]), b = FormatByteSize(counts[i + 1]);
        const int nCompare = CompareListedSizes(a, b);
        EXPECT_EQ(nCompare == 0, a == b) << a << " / " << b;
        EXPECT_LE(nCompare, 0) << a << " / " << b;
        EXPECT_GE(CompareListedSizes(b, a), 0) << b << " / " << a;
    }
    // A cell that is no size (a folder's, a damaged one) comes first.
    for (const char* other : {"", "-", "1.5.0 KB", "12 furlongs", "KB"})
        EXPECT_LT(CompareListedSizes(other, "0 bytes"), 0) << other;
}

TEST(UploadProgressCallback, PercentOfTheFileCappedAtHundredWithoutOverflow) {
    UploadProgressTarget target;
    const struct {
        int64_t total, sent;
        int percent;
    } cases[] = {
        {10000, 4096, 40},   {10000, 8192, 81},
        {10000, 12288, 100}, {10000, 12388, 100},
        {100000000, 0, 0},   {100000000, 99999999, 99},
        {0, 0, 100},         {int64_t{5} << 40, int64_t{1} << 40, 20},
    };
    for (const auto& c : cases) {
        target.nTotal = c.total;
        UploadProgressCallback(c.sent, 0, &target);
        EXPECT_EQ(target.nPercent.load(), c.percent) << c.total << " " << c.sent;
        EXPECT_EQ(target.nBytesSent.load(), c.sent);
    }
}

TEST(TextCodec, ServiceCodePageRoundTripsAndBadInputIsHandled) {
    std::string bytes;
    ASSERT_TRUE(Utf8ToService("文件", bytes));
    EXPECT_EQ(bytes, "\xCE\xC4\xBC\xFE");
    EXPECT_EQ(ServiceToUtf8(bytes), "文件");
    EXPECT_FALSE(Utf8ToService("bad \xff utf-8", bytes));
    EXPECT_EQ(ServiceToUtf8("a\xff"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
#ifdef _WIN32
    if (!::IsValidCodePage(54936))
        GTEST_SKIP() << "this system has no GB18030 code page (Wine 8): GBK stands in";
#endif
    ASSERT_TRUE(Utf8ToService("😀", bytes)); // four-byte GB18030
    EXPECT_EQ(bytes.size(), 4u);
    EXPECT_EQ(ServiceToUtf8(bytes), "😀");
}

} // namespace

namespace {

TEST(LoginReply, CookieAndRedirectAreTakenOnlyFromWellFormedHeaders) {
    const struct {
        std::string headers, cookie, redirect;
    } cases[] = {
        {"HTTP/1.1 302 Found\r\nContent-Type: text/html; charset=GBK\r\n"
         "Set-Cookie2: JSESSIONID=ab;Version=1;Path=/\r\n"
         "Location: http://h:8080/Members/welcome.jsp?token=T&b=1\r\n\r\n",
         "Cookie: JSESSIONID=ab\r\n", "http://h:8080/Members/welcome.jsp?token=T"},
        // A bare LF ends both: nothing of the next header comes along.
        {"Set-Cookie2: a=b\nX-Evil: 1\r\nLocation: http://h/x?token=T\nX-Evil: 2\r\n\r\n",
         "Cookie: a=b\r\n", "http://h/x?token=T"},
        {"Set-Cookie: a=b\r\nLocation: http://h/x\r\n\r\n", "", ""},
        {"Set-Cookie2: a=b\r\n\r\n", "", ""},
        {"Set-Cookie2: a=b\r\nLocation: http://&x\r\nServer: y\r\n\r\n", "", ""},
        {"Set-Cookie2: a=b\r\nLocation: /x\r\nServer: http://evil/\r\n\r\n", "", ""},
        {"Set-Cookie2: a=b\r\nLocation:", "", ""},
    };
    for (const auto& c : cases) {
        std::string cookie, redirect;
        bool ok = TakeLoginRedirect(c.headers, cookie, redirect);
        EXPECT_EQ(ok, !c.cookie.empty()) << c.headers;
        if (ok) {
            EXPECT_EQ(cookie, c.cookie) << c.headers;
            EXPECT_EQ(redirect, c.redirect) << c.headers;
        }
    }
}

} // namespace

namespace {

// The member page's link to the site manager, however the page quotes it.
TEST(LoginReply, TheSiteManagerLinkEndsWhereItsValueEnds) {
    const struct {
        std::string page, link; // link empty: none found
    } cases[] = {
        {"<a href=\"/MembersA/siteManager.jsp?token=T&x=1\">SM</a>",
         "/MembersA/siteManager.jsp?token=T&x=1"},
        {"<a href='/MembersA/siteManager.jsp?token=T'>SM</a>", "/MembersA/siteManager.jsp?token=T"},
        {"<a href=/MembersA/siteManager.jsp?token=T>SM</a>", "/MembersA/siteManager.jsp?token=T"},
        {"<a href=\"/MembersA/siteManager.jsp?token=T&amp;x=1\">",
         "/MembersA/siteManager.jsp?token=T&x=1"},
        {"<a href=\"/MembersA/siteManager.jsp?token=T\r\nX: y\">",
         "/MembersA/siteManager.jsp?token=T"},
        {"<a href=\"/MembersA/siteManager.jsp?x=1\">", ""},
        {"<a href=\"/MembersA/siteManager.jsp?token=T", ""},
        {"<p>no link</p>", ""},
    };
    for (const auto& c : cases) {
        std::string link, token;
        bool ok = TakeSiteManagerLink(c.page, link, token);
        ASSERT_EQ(ok, !c.link.empty()) << c.page;
        if (ok) {
            EXPECT_EQ(link, c.link) << c.page;
            EXPECT_EQ(token, c.link.substr(c.link.find("token="))) << c.page;
        }
    }
}

} // namespace

// The file's bytes pass the sink once each, in order, as the body is read in
// pieces of any size; the parts around them do not.
TEST(FileRequestBody, TheSinkSeesTheFilesBytesAsTheyGo) {
    const std::string path = ::testing::TempDir() + "sitedock-body-sink.bin";
    std::string bytes;
    for (int i = 0; i < 70000; ++i)
        bytes += char(i * 31 % 251);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    struct CSink : IFileBytesSink {
        std::string seen;
        void FileBytes(const char* data, size_t size) override { seen.append(data, size); }
    };
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE(piece);
        const CLocalFile file = CLocalFile::Adopt(OpenFileForReading(path));
        ASSERT_TRUE(file.IsOpen());
        CSink sink;
        CFileRequestBody body("head", file, int64_t(bytes.size()), "tail", &sink);
        std::string all, buffer(piece, '\0');
        for (size_t n; (n = body.Read(buffer.data(), piece)) > 0;)
            all.append(buffer.data(), n);
        EXPECT_TRUE(all == "head" + bytes + "tail");
        EXPECT_TRUE(sink.seen == bytes);
    }
    std::remove(path.c_str());
}
