/*
 * Turns bytes into Base64 text, using two heap buffers that one object keeps from call to call.
 * Encode copies the input into the plain buffer, sizes the text buffer, then hands three bytes at
 * a time to EncodeGroup, which gets four 6-bit values from SplitGroup and looks them up in the
 * alphabet. The text belongs to the object, so a pointer from GetEncoded holds only until the next
 * Encode or the destructor.
 */
#include "net/Base64Coder.h"

#include <cstdlib>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Always a multiple of 4096 and always more than n, so the text stays terminated.
uint32_t GrownCapacity(uint32_t n) { return ((n / 4096) + 1) * 4096; }

} // namespace

CBase64Coder::~CBase64Coder() {
    std::free(m_pPlain);
    std::free(m_pEncoded);
}

void CBase64Coder::AllocPlain(uint32_t n) {
    if (m_nPlainCap < n || m_pPlain == nullptr) {
        std::free(m_pPlain);
        m_nPlainCap = GrownCapacity(n);
        m_pPlain = static_cast<unsigned char*>(std::malloc(m_nPlainCap));
    }
    std::memset(m_pPlain, 0, m_nPlainCap);
    m_nPlainLen = 0;
}

void CBase64Coder::AllocEncoded(uint32_t n) {
    if (m_nEncodedCap < n || m_pEncoded == nullptr) {
        std::free(m_pEncoded);
        m_nEncodedCap = GrownCapacity(n);
        m_pEncoded = static_cast<char*>(std::malloc(m_nEncodedCap));
    }
    // Encode writes no terminator of its own: these zeros end the text, also when it is shorter
    // than the one before.
    std::memset(m_pEncoded, 0, m_nEncodedCap);
    m_nEncodedLen = 0;
}

void CBase64Coder::SetPlain(const unsigned char* data, uint32_t length) {
    AllocPlain(length);
    if (length > 0)
        std::memcpy(m_pPlain, data, length);
    m_nPlainLen = length;
}

void CBase64Coder::SplitGroup(const unsigned char group[3], unsigned char values[4]) {
    values[0] = static_cast<unsigned char>(group[0] >> 2);
    // Bytes 77, 97, 110 give 19, 22, 5, 46, which is "TWFu"; this value is (1232 + 6) % 64 = 22.
    values[1] = static_cast<unsigned char>((group[0] * 16 + group[1] / 16) % 64);
    values[2] = static_cast<unsigned char>((group[1] * 4 + group[2] / 64) % 64);
    values[3] = static_cast<unsigned char>(group[2] % 64);
}

void CBase64Coder::EncodeGroup(const unsigned char group[3], int count, char* destination) {
    unsigned char values[4];
    SplitGroup(group, values);
    for (int i = 0; i < 4; ++i)
        destination[i] = kAlphabet[values[i]];
    if (count == 1)
        destination[2] = destination[3] = '=';
    else if (count == 2)
        destination[3] = '=';
}

// A null text changes nothing, so the result of an earlier call stays.
void CBase64Coder::Encode(const char* text) {
    if (text != nullptr)
        Encode(reinterpret_cast<const unsigned char*>(text),
               static_cast<uint32_t>(std::strlen(text)));
}

void CBase64Coder::Encode(const unsigned char* data, uint32_t length) {
    SetPlain(data, length);
    // From two bytes on, 2 * length covers four characters per started group; a single byte needs
    // 4, which the smallest capacity of 4096 covers.
    AllocEncoded(2 * length);
    uint32_t i = 0;
    for (; i + 3 <= m_nPlainLen; i += 3) {
        EncodeGroup(m_pPlain + i, 3, m_pEncoded + m_nEncodedLen);
        m_nEncodedLen += 4;
    }
    if (i < m_nPlainLen) {
        // The zeros supply the bits a short last group lacks: byte 77 alone gives "TQ==".
        unsigned char group[3] = {0, 0, 0};
        uint32_t rest = m_nPlainLen - i;
        std::memcpy(group, m_pPlain + i, rest);
        EncodeGroup(group, static_cast<int>(rest), m_pEncoded + m_nEncodedLen);
        m_nEncodedLen += 4;
    }
}

const char* CBase64Coder::GetEncoded() const { return m_pEncoded != nullptr ? m_pEncoded : ""; }

uint32_t CBase64Coder::GetEncodedLength() const { return m_nEncodedLen; }
