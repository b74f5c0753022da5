/*
 * Builds the transport's exception and formats its message into a buffer of the caller's.
 */
#include "net/BlockingSocketException.h"

#include "net/SocketApi.h"

#include <cstdio>
#include <cstring>

// The error number is read as an argument, before building the string member could change it.
CBlockingSocketException::CBlockingSocketException(const char* text)
    : CBlockingSocketException(text, sockapi::LastError()) {}

CBlockingSocketException::CBlockingSocketException(const char* text, int errorCode)
    : m_nErrorCode(errorCode), m_strText(text) {}

bool CBlockingSocketException::GetErrorMessage(char* buffer, unsigned maxChars,
                                               unsigned* /*helpContext*/) const {
    if (buffer == nullptr || maxChars == 0)
        return true;
    char message[200];
    if (m_nErrorCode != 0)
        std::snprintf(message, sizeof message, "%s error #%d", m_strText.c_str(), m_nErrorCode);
    else
        std::snprintf(message, sizeof message, "%s error", m_strText.c_str());
    size_t n = std::strlen(message);
    // One place is kept for the terminator: "Close error #9" with maxChars 8 becomes "Close e".
    if (n > maxChars - 1)
        n = maxChars - 1;
    std::memcpy(buffer, message, n);
    buffer[n] = '\0';
    return true;
}
