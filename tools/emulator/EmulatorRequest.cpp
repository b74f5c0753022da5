// The emulation's request parsing: the head as it came, and which exchange it is.

#include "tools/emulator/EmulatorImpl.h"

#include <algorithm>
#include <cctype>

namespace {

// A request through an HTTP proxy may come in absolute form; the routes want the path.
std::string OriginForm(const std::string& target) {
    if (target.size() > 7 && EqualsNoCase(target.substr(0, 7), "http://")) {
        size_t slash = target.find('/', 7);
        return slash == std::string::npos ? std::string("/") : target.substr(slash);
    }
    return target;
}

} // namespace

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

void SplitTarget(const std::string& target, std::string& path, std::string& query) {
    std::string origin = OriginForm(target);
    size_t mark = origin.find('?');
    path = origin.substr(0, mark);
    query = mark == std::string::npos ? std::string() : origin.substr(mark + 1);
}

// The request line and header fields, in the order they came.
EmulatorRequest ParseHead(const std::string& head) {
    EmulatorRequest request;
    size_t lineEnd = head.find('\n');
    std::string line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t first = line.find(' ');
    size_t last = line.rfind(' ');
    if (first != std::string::npos) {
        request.strMethod = line.substr(0, first);
        request.strTarget =
            last > first ? line.substr(first + 1, last - first - 1) : line.substr(first + 1);
    }
    while (lineEnd != std::string::npos) {
        size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        line = head.substr(start, lineEnd == std::string::npos ? lineEnd : lineEnd - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (line.empty() || colon == std::string::npos)
            continue;
        size_t value = line.find_first_not_of(" \t", colon + 1);
        request.arrHeaders.emplace_back(
            line.substr(0, colon), value == std::string::npos ? std::string() : line.substr(value));
    }
    return request;
}

std::string EmulatorRequest::Path() const {
    return strTarget.substr(0, strTarget.find('?'));
}

std::string EmulatorRequest::Query() const {
    size_t mark = strTarget.find('?');
    return mark == std::string::npos ? std::string() : strTarget.substr(mark + 1);
}

std::string EmulatorRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : arrHeaders) {
        if (EqualsNoCase(key, name))
            return value;
    }
    return {};
}

int CServiceEmulator::CImpl::ExchangeOf(const EmulatorRequest& request) {
    std::string path;
    std::string rawQuery;
    SplitTarget(request.strTarget, path, rawQuery);
    EmulatorExchange exchange;
    if (path == "/login.jsp" && request.strMethod == "POST") {
        exchange = EmulatorExchange::Login;
    } else if (path == "/Members/welcome.jsp") {
        exchange = EmulatorExchange::Welcome;
    } else if (path == "/Members/processUpload.jsp") {
        exchange = EmulatorExchange::Upload;
    } else if (path == "/MembersA/siteManager.jsp") {
        FormFields query = ParseFormFields(rawQuery);
        const std::string* action = FindField(query, "action");
        exchange = action == nullptr     ? EmulatorExchange::List
                   : *action == "delete" ? EmulatorExchange::Delete
                   : *action == "rename" ? EmulatorExchange::Rename
                                         : EmulatorExchange::List;
    } else if (request.strMethod == "GET" && path != "/login.jsp") {
        exchange = EmulatorExchange::Public;
    } else {
        return -1;
    }
    return static_cast<int>(exchange);
}
