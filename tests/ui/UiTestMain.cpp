// Runs the window tests inside a started toolkit. Nothing may open a modal
// box that nobody closes: the log goes to stderr and a failed check of the
// toolkit fails the test instead of asking.
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>

namespace {

class CTestApp : public wxApp {
public:
    bool OnInit() override {
        SetExitOnFrameDelete(false);
        return true;
    }
};

void TestAssertHandler(const wxString& file, int line, const wxString& func, const wxString& cond,
                       const wxString& msg) {
    std::string text =
        wxString::Format("%s(%d) %s: assert \"%s\" failed: %s", file, line, func, cond, msg)
            .utf8_string();
    std::fprintf(stderr, "%s\n", text.c_str());
    ADD_FAILURE() << text;
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    InstallToolkitWarningLog();
    wxApp::SetInstance(new CTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "The window tests need a display (run them through "
                             "tests/ui/run-headless.sh).\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxSetAssertHandler(TestAssertHandler);
    auto* pLoop = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(pLoop);

    int nResult = RUN_ALL_TESTS();

    wxEventLoopBase::SetActive(nullptr);
    delete pLoop;
    wxTheApp->OnExit();
    wxEntryCleanup();
    return nResult;
}
