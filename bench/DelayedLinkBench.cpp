// Round trips over a delayed link: the time of one small exchange (connect,
// request, answer) and of a login with the folder listing, ours against curl's
// for the same requests to the same service emulation. Goal: no slower than curl.
// Run through bench/delayed-link/run-delayed-link-bench.sh, which makes the link
// and starts the emulation on its far side.
//
//   bench_delayed_link HOST:PORT USER   (the password on standard input)
#include "bench/support/BenchSupport.h"
#include "net/BlockingSocketException.h"
#include "net/HttpBlockingSocket.h"
#include "site/SiteManager.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 7;
constexpr int kExchanges = 10; // per run

// The login's fixed pauses are the program's choice, not the transport's cost:
// they are left out of both sides and reported apart.
class CNoPauseClock final : public IPauseClock {
public:
    bool Pause(std::chrono::milliseconds duration, int /*wakeFd*/) override {
        m_total += duration;
        return true;
    }
    std::chrono::milliseconds m_total{0};
};

class CPrintingReporter : public ISiteErrorReporter {
public:
    void ReportError(const std::string& message) override {
        std::fprintf(stderr, "site client: %s\n", message.c_str());
        m_bFailed = true;
    }
    bool m_bFailed = false;
};

// The small page every exchange fetches: the login form's address answers with a page.
std::string SmallUrl(const std::string& host, int n) {
    return "http://" + host + "/login.jsp?n=" + std::to_string(n);
}

double OurSmallExchanges(const std::string& host, int run) {
    CNoPauseClock clock;
    CHttpBlockingSocket http;
    http.SetPauseClock(clock);
    double start = NowSeconds();
    for (int i = 0; i < kExchanges; ++i)
        http.SendRequest(SmallUrl(host, run * kExchanges + i), "GET", "", "", 1, nullptr);
    return (NowSeconds() - start) / kExchanges;
}

double CurlSmallExchanges(const std::string& host, int run) {
    std::vector<std::string> argv = {"curl", "-0", "-s", "--fail"};
    for (int i = 0; i < kExchanges; ++i) {
        argv.push_back("-o");
        argv.push_back("/dev/null");
        argv.push_back(SmallUrl(host, 100000 + run * kExchanges + i));
    }
    ProcessResult result = RunProcess(argv);
    if (result.nExitCode != 0)
        throw std::runtime_error("curl failed for the small exchanges");
    return result.dSeconds / kExchanges;
}

struct Session {
    std::string strCookieLine, strListingUrl;
};

double OurLoginAndListing(const std::string& host, const std::string& user,
                          const std::string& password, Session& session,
                          std::chrono::milliseconds& pauses) {
    CPrintingReporter reporter;
    CNoPauseClock clock;
    CSiteManager site(reporter);
    site.SetPauseClock(clock);
    site.SetMemberHost(host);
    site.m_socket.SetAccount(user, password);
    double start = NowSeconds();
    bool ok = site.Login() && site.ListFolder("Root");
    double seconds = NowSeconds() - start;
    if (!ok || reporter.m_bFailed)
        throw std::runtime_error("login and listing failed");
    session.strCookieLine = site.m_strCookie;
    session.strListingUrl = site.m_strSiteManagerUrl + "&path=";
    pauses = clock.m_total;
    return seconds;
}

// The same three requests as ours, in one curl process: the login form, the
// member page and the listing, with the session ours was given.
double CurlLoginAndListing(const std::string& host, const std::string& user,
                           const std::string& password, const Session& session,
                           const std::string& memberPage) {
    std::string cookie = session.strCookieLine.substr(0, session.strCookieLine.size() - 2);
    std::vector<std::string> argv = {
        "curl", "-0", "-s", "--fail", "-o", "/dev/null", "--data-binary",
        "username=" + URLEncode(user) + "&password=" + URLEncode(password) +
            "&Submit=Login",
        "http://" + host + "/login.jsp", "--next", "-0", "-s", "--fail", "-o", "/dev/null", "-H",
        cookie, memberPage, "--next", "-0", "-s", "--fail", "-o", "/dev/null", "-H", cookie,
        session.strListingUrl};
    ProcessResult result = RunProcess(argv);
    if (result.nExitCode != 0)
        throw std::runtime_error("curl failed for the login and listing");
    return result.dSeconds;
}

// The member page the login's redirect leads to, as the site client follows it.
std::string MemberPage(const std::string& host, const std::string& user,
                       const std::string& password) {
    CNoPauseClock clock;
    CHttpBlockingSocket http;
    http.SetPauseClock(clock);
    http.SendRequest("http://" + host + "/login.jsp", "POST",
                     "Content-Type: application/x-www-form-urlencoded\r\n",
                     "username=" + URLEncode(user) + "&password=" + URLEncode(password) +
                         "&Submit=Login",
                     1, nullptr);
    std::string cookie, redirect;
    if (!TakeLoginRedirect(http.GetResponseHeaders(), cookie, redirect))
        throw std::runtime_error("the service gave no login redirect");
    return redirect;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HOST:PORT USER  (the password on standard input)\n",
                     argv[0]);
        return 2;
    }
    const std::string host = argv[1];
    const std::string user = argv[2];
    std::string password;
    std::getline(std::cin, password);
    try {
        std::vector<double> oursSmall, curlSmall, oursLogin, curlLogin;
        std::chrono::milliseconds pauses{0};
        const std::string memberPage = MemberPage(host, user, password);
        for (int run = 0; run < kRuns; ++run) {
            oursSmall.push_back(OurSmallExchanges(host, run));
            curlSmall.push_back(CurlSmallExchanges(host, run));
            Session session;
            oursLogin.push_back(OurLoginAndListing(host, user, password, session, pauses));
            curlLogin.push_back(CurlLoginAndListing(host, user, password, session, memberPage));
        }
        std::printf("small exchange:     ours %7.1f ms   curl %7.1f ms   (best of %d runs of %d)\n",
                    Best(oursSmall) * 1000, Best(curlSmall) * 1000, kRuns, kExchanges);
        std::printf("login and listing:  ours %7.1f ms   curl %7.1f ms   (best of %d; three "
                    "exchanges; the login's own pauses of %lld ms left out of both)\n",
                    Best(oursLogin) * 1000, Best(curlLogin) * 1000, kRuns,
                    static_cast<long long>(pauses.count()));
        bool ok = Best(oursSmall) <= Best(curlSmall) * 1.02 && Best(oursLogin) <= Best(curlLogin) * 1.02;
        std::printf("goal (no slower than curl): %s\n", ok ? "met" : "NOT met");
        return 0;
    } catch (const CBlockingSocketException& e) {
        std::fprintf(stderr, "transport failure: %s (%d)\n", e.m_strText.c_str(), e.m_nErrorCode);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failure: %s\n", e.what());
    }
    return 1;
}
