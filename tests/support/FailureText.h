#pragma once

#include "net/BlockingSocketException.h"

#include <string>

// Runs `body` and returns the text of the transport failure it threw, "" if none.
template <typename F> std::string FailureText(F body) {
    try {
        body();
    } catch (const CBlockingSocketException& e) {
        return e.m_strText;
    }
    return "";
}
