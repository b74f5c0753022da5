/*
 * Builds multipart form bodies part by part and compares them byte for byte, then checks the
 * generated boundary and a growth that cannot succeed. AppendMultipartPart takes a malloc block
 * with its length, returns the grown block and updates the length; the Append helper wraps one
 * such step in strings so that steps can be chained. Each step gets the Content-Type line, from
 * which the delimiter comes.
 */
#include "net/Multipart.h"
#include "net/HttpBlockingSocket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <limits>
#include <set>
#include <string>

namespace {

// This line and kBoundary must hold the same boundary: the parts are built from the line, the
// expected bytes from kBoundary.
const std::string kLine =
    "Content-Type: multipart/form-data; boundary=---------------------------0123456789ab\r\n";
const std::string kBoundary = "---------------------------0123456789ab";

std::string Append(std::string body, const std::string& field, const std::string& file,
                   const std::string& data, const std::string& type, bool last) {
    int64_t length = static_cast<int64_t>(body.size());
    char* block = nullptr;
    // An existing body has to be in a malloc block, since the call may resize it and free releases
    // it below. Null with length 0 starts a new body.
    if (length > 0) {
        block = static_cast<char*>(std::malloc(body.size()));
        std::memcpy(block, body.data(), body.size());
    }
    block = AppendMultipartPart(block, length, field, file, kLine, data.data(),
                                static_cast<int64_t>(data.size()), type, last);
    EXPECT_NE(block, nullptr);
    std::string out(block, static_cast<size_t>(length));
    std::free(block);
    return out;
}

TEST(Multipart, ContentTypeLineHasFreshWellFormedBoundary) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string line = CHttpBlockingSocket::MakeMultipartContentType();
        // 44 characters of header text, 27 dashes, 12 random characters and CR LF make 85.
        ASSERT_EQ(line.size(), 85u);
        ASSERT_EQ(line.substr(0, 44), "Content-Type: multipart/form-data; boundary=");
        std::string boundary = line.substr(44, 39);
        EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
        EXPECT_EQ(boundary.substr(27).find_first_not_of("abcdef0123456789"), std::string::npos);
        EXPECT_EQ(line.substr(83), "\r\n");
        seen.insert(boundary);
    }
    // Calls within one second are seeded apart.
    EXPECT_GT(seen.size(), 1u);
}

// Whoever knows the clock must not be able to foresee a boundary (and plant it
// in a file to cut the upload short): no time-seeded generator gives it.
TEST(Multipart, BoundaryCannotBePredictedFromTheClock) {
    static const char kAlphabet[] = "abcdef0123456789";
    // The generator is passed by value, so each text starts from the generator's fresh seed.
    auto tail = [](auto generator) {
        std::string text;
        for (int i = 0; i < 12; ++i)
            text += kAlphabet[generator() % 16];
        return text;
    };
    std::set<std::string> foreseen;
    const auto now = static_cast<unsigned>(std::time(nullptr));
    // The seeds run from five seconds before now to about 2000 after it, which also covers a clock
    // value with a small number added.
    for (unsigned seed = now - 5; seed != now + 5 + 2000; ++seed) {
        foreseen.insert(tail(std::minstd_rand(seed)));
        foreseen.insert(tail(std::mt19937(seed)));
        std::srand(seed);
        foreseen.insert(tail([] { return static_cast<unsigned>(std::rand()); }));
    }
    // Position 71 is 44 plus 27, where the 12 random characters start.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(foreseen.count(CHttpBlockingSocket::MakeMultipartContentType().substr(71, 12)), 0u);
}

TEST(Multipart, UploadBodyIsLaidOutByteForByte) {
    // The explicit length of 24 keeps the zero byte and all after it. The line starting with two
    // dashes looks like a delimiter but must pass through as data.
    std::string file("A\0B\xff\r\n--not a boundary\r\n", 24);
    // The value brings its own CR LF, because one is added after the data only in the part marked
    // last.
    std::string body = Append("", "dir", "", "/img\r\n", "", false);
    body = Append(body, "filecontent", "C:\\web\\index.htm", file, "text/html", true);
    std::string expected = "--" + kBoundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"dir\"\r\n\r\n" + "/img\r\n" +
                           "--" + kBoundary + "\r\n" +
                           "Content-Disposition: form-data; name=\"filecontent\"; "
                           "filename=\"C:\\web\\index.htm\"\r\nContent-Type: text/html\r\n\r\n" +
                           file + "\r\n--" + kBoundary + "--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(Multipart, PartEdgeCases) {
    // A single plain field marked last closes the body.
    EXPECT_EQ(Append("", "a", "", "v", "", true),
              "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nv\r\n--" +
                  kBoundary + "--\r\n");
    // Without its own CR LF, the value runs straight into the next delimiter.
    std::string two = Append(Append("", "a", "", "abc", "", false), "b", "", "", "", true);
    EXPECT_NE(two.find("abc--" + kBoundary + "\r\n"), std::string::npos);
    // An empty file part keeps its header and closing.
    EXPECT_EQ(Append("", "f", "x.txt", "", "text/plain", true),
              "--" + kBoundary +
                  "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n"
                  "Content-Type: text/plain\r\n\r\n\r\n--" +
                  kBoundary + "--\r\n");
}

TEST(Multipart, QuotesAndLineBreaksInNamesCannotEndTheHeader) {
    std::string body = Append("", "f\"x", "a\"b\r\nX-Evil: 1\n.txt", "", "text/plain", true);
    // A quote, CR and LF become %22, %0D and %0A, so the names stay inside their quotes and on one
    // line.
    EXPECT_NE(body.find("name=\"f%22x\"; filename=\"a%22b%0D%0AX-Evil: 1%0A.txt\""),
              std::string::npos);
    // Every other byte, GBK and backslashes included, goes out unchanged.
    body = Append("", "filecontent", "C:\\\xce\xc4\xbc\xfe\\a'b;c.htm", "", "text/html", true);
    EXPECT_NE(body.find("filename=\"C:\\\xce\xc4\xbc\xfe\\a'b;c.htm\""), std::string::npos);
}

TEST(Multipart, BlockThatCannotGrowIsLeftIntact) {
    int64_t length = 0;
    char* block = AppendMultipartPart(nullptr, length, "a", "", kLine, "v", 1, "", false);
    ASSERT_NE(block, nullptr);
    int64_t before = length;
    // With a size this close to the largest int64_t, adding the delimiters and headers would
    // overflow. The call has to refuse before it copies, since only one byte of data stands behind
    // the pointer.
    char* grown = AppendMultipartPart(block, length, "b", "", kLine, "v",
                                      std::numeric_limits<int64_t>::max() - 10, "", true);
    EXPECT_EQ(grown, nullptr);
    EXPECT_EQ(length, before);
    EXPECT_EQ(std::string(block, 2), "--");
    // After a null result the old block still belongs to the caller, with its length unchanged,
    // and is released here.
    std::free(block);
}

} // namespace
