#pragma once

#include <string>

// Where the site client's failures go: the window shows a message box on the UI
// thread and returns once it is dismissed; the command-line client prints.
class ISiteErrorReporter {
public:
    virtual ~ISiteErrorReporter() = default;
    // `message` is UTF-8 and says what failed; called on the thread of the operation.
    virtual void ReportError(const std::string& message) = 0;
};
