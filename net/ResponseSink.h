#pragma once

#include <cstddef>
#include <string>

// Where the transport hands a response body, piece by piece as it arrives, so
// that a large body is never held whole in memory.
class IResponseSink {
public:
    virtual ~IResponseSink() = default;
    // Once the header block is in, before any of the body.
    virtual void Begin(int /*status*/, const std::string& /*headers*/) {}
    // The next piece of the body. False stops the exchange ("Response Not Taken");
    // the sink knows why.
    virtual bool Take(const char* data, size_t size) = 0;
};

// The whole body in one string.
class CStringResponseSink : public IResponseSink {
public:
    bool Take(const char* data, size_t size) override {
        m_strBody.append(data, size);
        return true;
    }
    std::string m_strBody;
};
