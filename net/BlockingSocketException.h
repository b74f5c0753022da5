#pragma once

#include <exception>
#include <string>

// The one failure type of the transport: the step that failed and the error
// number the system recorded for it (0 when it recorded none).
class CBlockingSocketException : public std::exception {
public:
    // Reads the socket error number the failing call left.
    explicit CBlockingSocketException(const char* text);
    CBlockingSocketException(const char* text, int errorCode);

    // "%s error #%d" or "%s error", cut to fit maxChars - 1 characters.
    bool GetErrorMessage(char* buffer, unsigned maxChars, unsigned* helpContext = nullptr) const;

    const char* what() const noexcept override { return m_strText.c_str(); }

    int m_nErrorCode;
    std::string m_strText;
    // The proxy the step failed at, "SOCKS5 127.0.0.1:1080"; empty when the
    // step was not the proxy's (the service's own, or no proxy).
    std::string m_strProxy;
};
