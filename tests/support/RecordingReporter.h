#pragma once

#include "site/SiteErrorReporter.h"

#include <string>
#include <vector>

// Keeps what the site client reported, for the test to look at. Called on one
// thread: the operation's, or for a session the thread that serves its calls.
class CRecordingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override { m_arrMessages.push_back(message); }
    std::vector<std::string> m_arrMessages;
};
