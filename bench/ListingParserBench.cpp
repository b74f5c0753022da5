// Speed and memory of CSiteManager::ParseListing on site manager pages of
// 10,000 and 100,000 rows, laid out as the service emulation writes them,
// against gumbo (a general HTML parser) collecting the same checkbox values and
// last cells. Goals: >= 50 x gumbo, peak memory < 3 x the page, and the
// 100,000-row page at most 11 x the time of the 10,000-row one. Then pages of
// shapes that lack the markers a row is searched for: the time per byte of
// 32,000 rows at most 2 x that of 4,000 rows, on every shape.
#include "bench/support/BenchSupport.h"
#include "site/ByteSizeFormat.h"
#include "site/SiteManager.h"

#include <gumbo.h>
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// Every heap block of the C++ side is counted, so that the parse's peak can be read.
namespace {
// Bytes in live blocks, by malloc_usable_size and not by the size asked for: a block's usable size
// can be read again when it is freed, so nothing has to be stored beside it. Both counters are
// constant-initialised, so they are ready for allocations made before main, such as that of kBox
// below.
std::atomic<int64_t> g_nLiveBytes{0};
std::atomic<int64_t> g_nPeakBytes{0};

// Adds the block to the live count and raises the peak if the new count passes it. The += yields
// the sum that this very call produced, so a concurrent allocation cannot slip between the
// addition and the value compared with the peak.
void CountAllocated(void* p) {
    int64_t live = g_nLiveBytes += static_cast<int64_t>(::malloc_usable_size(p));
    int64_t peak = g_nPeakBytes.load(std::memory_order_relaxed);
    // A failed exchange reloads peak with the value now stored, so the loop ends either when this
    // thread's figure is in place or when another thread has stored one at least as high.
    while (live > peak && !g_nPeakBytes.compare_exchange_weak(peak, live)) {
    }
}

// The allocation behind each operator new here. A request for 0 bytes becomes one of 1, because
// operator new has to give a non-null pointer for an empty object while malloc(0) may return null.
// A null result is not counted and is handed on for the caller to deal with.
void* CountedMalloc(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr)
        CountAllocated(p);
    return p;
}

void CountedFree(void* p) {
    if (p == nullptr)
        return;
    // The size has to be read before the block is freed; afterwards the pointer may no longer be
    // passed to malloc_usable_size. It is the same figure CountAllocated added, so a block's share
    // returns to zero.
    g_nLiveBytes -= static_cast<int64_t>(::malloc_usable_size(p));
    std::free(p);
}
} // namespace

// These replacements hold for the whole program, so what the parser's strings and vectors allocate
// is counted too. Each form of new has its matching delete here: a block that was counted but
// freed elsewhere would leave the live count too high, and the other way round too low.
void* operator new(size_t size) {
    if (void* p = CountedMalloc(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
// The nothrow forms return the null of a failed malloc as it is, where the plain ones turn it into
// bad_alloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return CountedMalloc(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return CountedMalloc(size);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
// The size the compiler passes is ignored: it is the requested size, which can be smaller than the
// usable size that was added.
void operator delete(void* p, size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, size_t) noexcept {
    CountedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    CountedFree(p);
}

namespace {

class CSilentReporter : public ISiteErrorReporter {
public:
    // Drops the message, so that no printing by the reporter falls inside a timed parse.
    void ReportError(const std::string&) override {}
};

const char kToken[] = "9b2e41d07c";
const char* const kFolders[] = {"docs", "images", "music"};
const char* const kExtensions[] = {"htm", "jpg", "gif", "css", "txt", "zip"};

// A site manager page as the service emulation writes it: head and style,
// navigation, the folder tree, the heading row, `rows` checkbox rows (the
// folders first), the delete script and the upload form.
std::string MakePage(int rows) {
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n<html>\r\n<head>\r\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GBK\">\r\n"
        "<title>Site Manager</title>\r\n<style type=\"text/css\">\r\n"
        "body { font-family: Verdana, Arial, sans-serif; font-size: 12px; }\r\n"
        "#nav { background: #336699; padding: 6px; }\r\n#folders { float: left; width: 200px; }\r\n"
        "#files { margin-left: 220px; }\r\ntr.head { background: #dddddd; }\r\n"
        "</style>\r\n</head>\r\n<body>\r\n";
    const std::string manager = std::string("/MembersA/siteManager.jsp?token=") + kToken;
    page += "<div id=\"nav\"><a href=\"/Members/welcome.jsp?token=" + std::string(kToken) +
            "\">Member Home</a> | <a href=\"" + manager +
            "\">Site Manager</a> | <a href=\"http://127.0.0.1:8081/tester/\" "
            "target=\"_blank\">View My Site</a> | <a href=\"/login.jsp\">Log Out</a></div>\r\n";
    page += "<div id=\"folders\">\r\n<h3>Folders</h3>\r\n<ul>\r\n<li><a href=\"" + manager +
            "&path=\">Root</a>\r\n<ul>\r\n";
    for (const char* folder : kFolders)
        page +=
            "<li><a href=\"" + manager + "&path=" + folder + "%2F\">" + folder + "</a></li>\r\n";
    page +=
        "</ul>\r\n</li>\r\n</ul>\r\n</div>\r\n<div id=\"files\">\r\n<h2>Site Manager: /</h2>\r\n"
        "<table class=\"files\" width=\"100%\" cellspacing=\"0\">\r\n"
        "<tr class=\"head\"><th>&nbsp;</th><th align=\"left\">Name</th>"
        "<th align=\"left\">Modified</th><th align=\"right\">Size</th></tr>\r\n";
    // A fixed seed and a plain linear congruential step, wrapping at 32 bits, give the same page
    // in every run of the program, so that results can be compared between runs.
    uint32_t random = 12345;
    for (int row = 0; row < rows; ++row) {
        random = random * 1103515245u + 12345u;
        std::string name, href, size;
        // The first three rows take their names from kFolders, so this bound has to match that
        // array's length, just as the % 6 below has to match kExtensions.
        if (row < 3) {
            name = kFolders[row];
            href = manager + "&path=" + name + "%2F";
            // A folder has no byte count. CheckSameRows reads this dash with strtoull, which gives
            // 0, and so expects the folder's size to equal FormatByteSize(0).
            size = "-";
        } else {
            name = "file" + std::to_string(row) + "." + kExtensions[random % 6];
            href = "http://127.0.0.1:8081/tester/" + name;
            size = std::to_string((random >> 8) % 5000000);
        }
        char date[16];
        // The day stays within 1 to 28 and so exists in every month. The text is always 10
        // characters, which fits the 16-byte buffer with its terminator.
        std::snprintf(date, sizeof date, "2006-%02u-%02u", 1 + random % 12, 1 + (random >> 4) % 28);
        page += "<tr class=\"row\"><td><input type=\"checkbox\" name=\"f\" value = \"" + name +
                "\"></td><td><a href=\"" + href + "\">" + name + "</a></td><td>" + date +
                "</td><td align=\"right\">" + size + "</td></tr>\r\n";
    }
    page += "</table>\r\n<script language=\"JavaScript\">\r\nfunction delfunc(filename) {\r\n"
            "  if (confirm('Delete ' + filename + '?')) {\r\n    document.location = '" +
            manager +
            "&section=file&action=delete&path=' + '' + '&filename=' + filename + "
            "'&next=refresh&from=sm';\r\n  }\r\n}\r\n</script>\r\n"
            "<h3>Upload a file</h3>\r\n<form method=\"post\" action=\"/Members/processUpload.jsp?"
            "token=" +
            std::string(kToken) +
            "\" enctype=\"multipart/form-data\">\r\n<input type=\"hidden\" name=\"dir\" "
            "value=\"\">\r\n<input type=\"file\" name=\"filecontent\"> <input type=\"submit\" "
            "value=\"Upload\">\r\n</form>\r\n</div>\r\n</body>\r\n</html>\r\n";
    return page;
}

// Pages of `rows` rows of a shape that lacks one of the markers the parser
// looks for in a row, or that repeats one without the rest.
struct Shape {
    const char* pName;
    // A plain function pointer is enough, since the lambdas in kShapes capture nothing; kBox is a
    // namespace variable and needs no capture.
    std::string (*pRow)(int row);
};
// The same checkbox text that MakePage writes, with the spaces around the equals sign. It stops
// inside the value's opening quote, so each shape adds the row number and decides itself how the
// tag goes on. It has to stand before kShapes' functions, which use it.
const std::string kBox = "<input type=\"checkbox\" name=\"f\" value = \"";
const Shape kShapes[] = {
    {"rows without <td cells",
     [](int i) { return "<tr><th>" + kBox + std::to_string(i) + "\"></th><th>5</th></tr>\r\n"; }},
    {"rows without <tr", [](int i) { return kBox + std::to_string(i) + "\"><td x>5</td>\r\n"; }},
    {"cells without </td>",
     [](int i) { return "<tr><td>" + kBox + std::to_string(i) + "\"><td a>5\r\n"; }},
    {"cells without >", [](int i) { return "<tr>" + kBox + std::to_string(i) + "\"><td \r\n"; }},
    {"tags without >", [](int i) { return kBox + std::to_string(i) + "\" <td x\r\n"; }},
    {"folder links without quote",
     [](int i) {
         // The href's quote is opened and never closed, and the tag has no > either, so a search
         // for the end of one link runs on into the following rows.
         return "<a href=\"/MembersA/siteManager.jsp?token=t&amp;path=d" + std::to_string(i) +
                "\r\n";
     }},
};

std::string MakeShapedPage(const Shape& shape, int rows) {
    std::string page = "<html><body><table>\r\n";
    for (int i = 0; i < rows; ++i)
        page += shape.pRow(i);
    return page + "</table></body></html>\r\n";
}

// Fastest of several parses of one page: at least 5, then more until 0.2 s have passed or 200 are
// done. A parse of 0.1 s thus runs 5 times, one of 10 ms about 20 times. Each run gets a new
// CSiteManager, built before its clock starts, so that no entries of an earlier run are left in
// it.
double BestParseSeconds(const std::string& page) {
    CSilentReporter reporter;
    double best = 1e9;
    const double begin = NowSeconds();
    for (int run = 0; run < 5 || (run < 200 && NowSeconds() - begin < 0.2); ++run) {
        CSiteManager site(reporter);
        double start = NowSeconds();
        site.ParseListing(page);
        best = std::min(best, NowSeconds() - start);
    }
    return best;
}

// True when every shape stayed linear.
bool MeasureShapes() {
    std::printf("  pages of other shapes, ns per byte at 4,000 and 32,000 rows:\n");
    bool linear = true;
    for (const Shape& shape : kShapes) {
        // The large page has eight times the rows. A linear parse keeps its time per byte, while
        // one that searched the rest of the page for every row would need about eight times as
        // much per byte. The limit of 2 lies between the two and leaves room for noise and cache
        // effects.
        std::string small = MakeShapedPage(shape, 4000);
        std::string large = MakeShapedPage(shape, 32000);
        double smallNs = BestParseSeconds(small) * 1e9 / static_cast<double>(small.size());
        double largeNs = BestParseSeconds(large) * 1e9 / static_cast<double>(large.size());
        std::printf("    %-28s %7.2f  %7.2f  (%.2f x; page %s)\n", shape.pName, smallNs, largeNs,
                    largeNs / smallNs, FormatMiB(static_cast<double>(large.size())).c_str());
        // With 3 ns per byte on the small page, up to 6 ns on the large one still passes. The
        // result is gathered without leaving the loop, so every shape is measured and printed even
        // after one has failed.
        linear = linear && largeNs <= 2 * smallNs;
    }
    return linear;
}

// gumbo's own heap, counted the same way.
int64_t g_nGumboLive = 0;
// gumbo is a C library and its blocks do not pass through operator new, hence counters of its own.
// The strings CollectRows builds do pass through operator new and are therefore not part of
// gumbo's figure.
int64_t g_nGumboPeak = 0;

// Has the signature gumbo asks of an allocator; the first argument is the user data from the
// options, which is not needed here. Usable sizes are counted as in CountAllocated, so the two
// peaks can be compared.
void* GumboAllocate(void*, size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) {
        g_nGumboLive += static_cast<int64_t>(::malloc_usable_size(p));
        g_nGumboPeak = std::max(g_nGumboPeak, g_nGumboLive);
    }
    return p;
}

void GumboDeallocate(void*, void* p) {
    if (p != nullptr)
        g_nGumboLive -= static_cast<int64_t>(::malloc_usable_size(p));
    std::free(p);
}

// Depth-first search for the first checkbox at or below the node, null if there is none. An input
// of another type ends only its own branch, and the caller goes on with the next sibling.
const GumboElement* FindCheckbox(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    // v is a union, so the node's type has to be checked before the element member is read.
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_INPUT) {
        const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type");
        return type != nullptr && std::strcmp(type->value, "checkbox") == 0 ? &element : nullptr;
    }
    for (unsigned i = 0; i < element.children.length; ++i)
        if (const GumboElement* found =
                FindCheckbox(static_cast<const GumboNode*>(element.children.data[i])))
            return found;
    return nullptr;
}

// Joins the text of all nested elements in document order, so a cell such as <td><b>5</b>0</td>
// gives "50". Comments and other node types add nothing.
void AppendText(const GumboNode* node, std::string& text) {
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE) {
        text += node->v.text.text;
    } else if (node->type == GUMBO_NODE_ELEMENT) {
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            AppendText(static_cast<const GumboNode*>(node->v.element.children.data[i]), text);
    }
}

// The same two things the listing parser takes from each row: the checkbox's
// value and the text of the row's last cell.
void CollectRows(const GumboNode* root, std::vector<std::pair<std::string, std::string>>& rows) {
    // An explicit stack in place of recursion. It holds the nodes still to be visited, the next
    // one in document order on top.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        // Only direct td children count as cells, and each one found replaces the one before,
        // which leaves the last. The heading row consists of th cells and has no checkbox, so it
        // is dropped below.
        if (element.tag == GUMBO_TAG_TR) {
            const GumboElement* checkbox = FindCheckbox(node);
            const GumboNode* lastCell = nullptr;
            for (unsigned i = 0; i < element.children.length; ++i) {
                auto* child = static_cast<const GumboNode*>(element.children.data[i]);
                if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_TD)
                    lastCell = child;
            }
            if (checkbox != nullptr) {
                const GumboAttribute* value = gumbo_get_attribute(&checkbox->attributes, "value");
                std::string size;
                if (lastCell != nullptr)
                    AppendText(lastCell, size);
                // A checkbox without a value gives an empty name and a row without a td an empty
                // size; the row still counts, so that the number of rows stays comparable.
                rows.emplace_back(value != nullptr ? value->value : "", size);
            }
            // A row's children are not pushed: everything needed from it has been taken already.
            continue;
        }
        // Pushed from last to first so that they are popped from first to last. CheckSameRows
        // compares by index and relies on this order. The test comes before the decrement, so the
        // unsigned index goes 2, 1, 0 for three children and an empty list is skipped.
        for (unsigned i = element.children.length; i-- > 0;)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
}

// One page size: the page and what each parser read from it and took to do so.
struct Measurement {
    int nRows = 0;
    std::string strPage;
    std::vector<double> arrOurs, arrGumbo; // seconds of each run
    int64_t nOursPeakBytes = 0;            // the parse's own heap at its peak, beyond the page
    int64_t nGumboPeakBytes = 0;
    // Entries of the first run that gave any, while arrCollected is filled anew in every round.
    std::vector<RemoteEntry> arrEntries;
    std::vector<std::pair<std::string, std::string>> arrCollected;

    double PageBytes() const { return static_cast<double>(strPage.size()); }
    double OursSeconds() const { return Best(arrOurs); }
    double GumboSeconds() const { return Best(arrGumbo); }
    // The parse's heap as a multiple of the page, without the page itself; main adds 1 for that. A
    // parse that needs 5 MB for a 10 MB page gives 0.5 here and counts as 1.5 against the goal of
    // 3.
    double OursMemory() const { return static_cast<double>(nOursPeakBytes) / PageBytes(); }
};

// A shared machine slows a process down for seconds at a time, so both sizes
// and both parsers run in interleaved rounds and the fastest run of each
// counts. Our parse is short and runs many times per round.
constexpr int kRounds = 3;
// Both minimums have to be reached: a 10 ms parse runs about 30 times to fill 0.3 s, a 100 ms
// parse 10 times although that takes a full second.
constexpr int kOursRunsPerRound = 10;
constexpr double kOursSecondsPerRound = 0.3;

void MeasureOurs(Measurement& m) {
    CSilentReporter reporter;
    const double begin = NowSeconds();
    for (int run = 0; run < kOursRunsPerRound || NowSeconds() - begin < kOursSecondsPerRound;
         ++run) {
        CSiteManager site(reporter);
        // The baseline is taken when the page and the new CSiteManager already exist, so neither
        // counts as the parse's memory. Setting the peak back to it removes what earlier runs
        // reached; without that, a small page would inherit the peak of a large one.
        int64_t before = g_nLiveBytes.load();
        g_nPeakBytes = before;
        double start = NowSeconds();
        site.ParseListing(m.strPage);
        m.arrOurs.push_back(NowSeconds() - start);
        m.nOursPeakBytes = std::max(m.nOursPeakBytes, g_nPeakBytes.load() - before);
        // Copied after the clock and the peak have been read, so the copy burdens neither of them.
        // In later runs it is part of the baseline.
        if (m.arrEntries.empty())
            m.arrEntries = site.m_arrEntries;
    }
}

// One timed gumbo run: parsing plus collecting the rows, since ParseListing also delivers finished
// entries.
void MeasureGumbo(Measurement& m) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboAllocate;
    options.deallocator = &GumboDeallocate;
    m.arrCollected.clear();
    // Reserved before the clock starts, so that growing this vector is not charged to gumbo.
    m.arrCollected.reserve(static_cast<size_t>(m.nRows));
    g_nGumboLive = g_nGumboPeak = 0;
    double start = NowSeconds();
    GumboOutput* output = gumbo_parse_with_options(&options, m.strPage.data(), m.strPage.size());
    CollectRows(output->root, m.arrCollected);
    m.arrGumbo.push_back(NowSeconds() - start);
    // The peak is read before the tree is destroyed, and destroying it is not timed. The same
    // options have to be passed, because they name the deallocator that belongs to the allocator
    // used. The collected rows are copies and outlive the tree.
    m.nGumboPeakBytes = std::max(m.nGumboPeakBytes, g_nGumboPeak);
    gumbo_destroy_output(&options, output);
}

// Both must have read the same rows, or the comparison means nothing.
void CheckSameRows(const Measurement& m) {
    const auto& entries = m.arrEntries;
    const auto& collected = m.arrCollected;
    // The counts are compared first; only if they agree does the loop run, so its index is valid
    // in both lists. The entry's size is already formatted text, so gumbo's digits go through the
    // same FormatByteSize before they are compared.
    bool same =
        entries.size() == static_cast<size_t>(m.nRows) && collected.size() == entries.size();
    for (size_t i = 0; same && i < entries.size(); ++i)
        same = entries[i].strName == collected[i].first &&
               entries[i].strSize ==
                   FormatByteSize(std::strtoull(collected[i].second.c_str(), nullptr, 10));
    if (!same)
        throw std::runtime_error(
            "ParseListing and gumbo did not read the same " + std::to_string(m.nRows) + " rows (" +
            std::to_string(entries.size()) + " and " + std::to_string(collected.size()) + ")");
}

} // namespace

// The goals affect only the printed verdict: the exit code is 0 whether they are met or missed,
// and 1 when something threw, for instance because the two parsers disagreed.
int main() {
    try {
        std::printf("bench_listing_parser: ParseListing against gumbo %s on generated "
                    "site manager pages, best of %d interleaved rounds\n",
                    "0.10", kRounds);
        Measurement sizes[2];
        sizes[0].nRows = 10000;
        sizes[1].nRows = 100000;
        for (Measurement& m : sizes)
            m.strPage = MakePage(m.nRows);
        for (int round = 0; round < kRounds; ++round) {
            for (Measurement& m : sizes)
                MeasureOurs(m);
            for (Measurement& m : sizes)
                MeasureGumbo(m);
        }

        bool met = true;
        for (const Measurement& m : sizes) {
            CheckSameRows(m);
            double ratio = m.GumboSeconds() / m.OursSeconds();
            std::printf("  %6d rows, page %s:\n", m.nRows, FormatMiB(m.PageBytes()).c_str());
            std::printf("    ParseListing %9.2f ms  %9.1f MB/s   peak heap %s = %.2f x page "
                        "(%.2f x with the page)\n",
                        m.OursSeconds() * 1e3, m.PageBytes() / m.OursSeconds() / 1e6,
                        FormatMiB(static_cast<double>(m.nOursPeakBytes)).c_str(), m.OursMemory(),
                        1 + m.OursMemory());
            std::printf("    gumbo        %9.2f ms  %9.1f MB/s   peak heap %s = %.2f x page\n",
                        m.GumboSeconds() * 1e3, m.PageBytes() / m.GumboSeconds() / 1e6,
                        FormatMiB(static_cast<double>(m.nGumboPeakBytes)).c_str(),
                        static_cast<double>(m.nGumboPeakBytes) / m.PageBytes());
            std::printf("    speed ratio ParseListing / gumbo: %.0f x (goal >= 50)\n", ratio);
            met = met && ratio >= 50 && 1 + m.OursMemory() < 3;
        }
        // Ten times the rows should take about ten times as long. The page grows at a slightly
        // different rate, since its head is fixed and longer row numbers lengthen the names, so
        // its own growth is printed alongside.
        double growth = sizes[1].OursSeconds() / sizes[0].OursSeconds();
        std::printf("  growth 100,000 / 10,000 rows: %.2f x (goal <= 11; page %.2f x)\n", growth,
                    sizes[1].PageBytes() / sizes[0].PageBytes());
        met = met && growth <= 11;
        // MeasureShapes stands on the left so that it runs and prints even if an earlier goal was
        // missed; the other way round, && would skip it.
        met = MeasureShapes() && met;
        std::printf("%s\n", met ? "goals met" : "GOAL MISSED");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_listing_parser: %s\n", e.what());
    }
    return 1;
}
