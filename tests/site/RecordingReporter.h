#pragma once

#include "site/SiteErrorReporter.h"

#include <string>
#include <vector>

// Keeps what the site client reported, for the test to look at.
class CRecordingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override { m_arrMessages.push_back(message); }
    std::vector<std::string> m_arrMessages;
};
