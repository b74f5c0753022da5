/*
 * Runs the coder on known pairs of text and encoding, on null and empty text, and on one object
 * reused after a large input. A small subclass exposes the buffer's capacity so that its growth
 * can be checked.
 */
#include "net/Base64Coder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    std::string plain;
    std::string encoded;
};

class InspectableCoder : public CBase64Coder {
public:
    uint32_t EncodedCapacity() const { return m_nEncodedCap; }
};

TEST(Base64Coder, EncodesStandardAlphabetWithPadding) {
    // The last case needs its explicit length of 4, or the string would end at its zero byte.
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"user:", "dXNlcjo="},
        {std::string("\xff\xfe\x00\x3e", 4), "//4APg=="},
    };
    for (const Case& c : cases) {
        CBase64Coder coder;
        coder.Encode(reinterpret_cast<const unsigned char*>(c.plain.data()),
                     static_cast<uint32_t>(c.plain.size()));
        EXPECT_EQ(coder.GetEncoded(), c.encoded) << c.plain;
        EXPECT_EQ(coder.GetEncodedLength(), c.encoded.size());
    }
}

TEST(Base64Coder, NullTextChangesNothingAndEmptyTextGivesEmpty) {
    CBase64Coder coder;
    coder.Encode(static_cast<const char*>(nullptr));
    EXPECT_STREQ(coder.GetEncoded(), "");
    coder.Encode("");
    EXPECT_STREQ(coder.GetEncoded(), "");
}

TEST(Base64Coder, LargeInputGrowsBufferInPagesAndReuseLeavesNoTrace) {
    InspectableCoder coder;
    std::string big(6000, 'x');
    coder.Encode(big.c_str());
    // 6000 bytes are 2000 groups of three, hence 8000 characters; 12288 is three times 4096.
    EXPECT_EQ(coder.GetEncodedLength(), 8000u);
    EXPECT_EQ(coder.EncodedCapacity(), 12288u);
    EXPECT_EQ(std::string(coder.GetEncoded()).size(), 8000u);

    coder.Encode("foo");
    EXPECT_STREQ(coder.GetEncoded(), "Zm9v");
    EXPECT_EQ(coder.EncodedCapacity(), 12288u);
}

} // namespace
