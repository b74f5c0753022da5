/*
 * Declares an encoder that owns a copy of its input and the encoded text, each in a heap buffer
 * with its own capacity and length in use.
 */
#pragma once

#include <cstdint>

// Standard Base64 (RFC 4648 section 4, '=' padding, no line breaks).
class CBase64Coder {
public:
    CBase64Coder() = default;
    virtual ~CBase64Coder();
    // A copy would free the same two buffers a second time.
    CBase64Coder(const CBase64Coder&) = delete;
    CBase64Coder& operator=(const CBase64Coder&) = delete;

    virtual void Encode(const char* text);
    virtual void Encode(const unsigned char* data, uint32_t length);
    virtual const char* GetEncoded() const;
    virtual uint32_t GetEncodedLength() const;

protected:
    virtual void AllocEncoded(uint32_t n);
    virtual void AllocPlain(uint32_t n);
    virtual void SetPlain(const unsigned char* data, uint32_t length);
    virtual void EncodeGroup(const unsigned char group[3], int count, char* destination);
    virtual void SplitGroup(const unsigned char group[3], unsigned char values[4]);

    unsigned char* m_pPlain = nullptr;
    char* m_pEncoded = nullptr;
    // Capacities count allocated bytes; a smaller input keeps the larger buffer.
    uint32_t m_nPlainCap = 0;
    uint32_t m_nEncodedCap = 0;
    uint32_t m_nPlainLen = 0;
    uint32_t m_nEncodedLen = 0;
};
