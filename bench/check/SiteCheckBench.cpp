// The site check of a hand-kept site of 10,000 files: 2,000 pages of a few KB
// (Chinese and English text, 30-60 links each, images, style sheets,
// fragments), 200 style sheets with url()s and @imports, the rest images and
// other files, in 80 folders, with a few of each problem the check finds, and
// one page of 1 MB nested 200,000 deep.
// Goal: under 2 s on one core, the tree read warm. The program pins itself to
// one core; it prints the best and the median of several runs, the problems
// found against those planted, and what the check's own steps cost alone
// (reading the tree, reading the pages and style sheets, parsing with gumbo,
// scanning the style sheets, reading the pages' encodings).
#include "bench/support/BenchSupport.h"
#include "ops/check/CssScanner.h"
#include "ops/check/PageEncoding.h"
#include "ops/check/SiteCheck.h"
#include "platform/LocalTreeReader.h"

#include <gumbo.h>
#include <sched.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// kFiles is the total for the whole site: MakeOtherFiles writes what is left after the pages and
// style sheets, 10000 - 2000 - 200 = 7800 files. The page nested too deep is one of those 7800,
// not of the 2000.
constexpr int kFiles = 10000, kPages = 2000, kStyleSheets = 200, kRuns = 7;
// Must lie in one of the folders made from kSections, because WriteFile creates no folders. The
// reading step in main skips the page by comparing with this exact spelling.
const char* const kDeepPage = "杂记/深 页面.htm";
const char* const kPublicBase = "http://127.0.0.1:8099";
const char* const kLogin = "bench";

// Each of the 20 sections gets a folder and the three subfolders below, 20 * (1 + 3) = 80 folders;
// with the root, m_arrFolders holds 81 entries.
const char* const kSections[] = {
    "travel", "旅行", "photos", "相册", "notes", "读书笔记", "recipes", "菜谱", "garden",   "花园",
    "music",  "音乐", "family", "家人", "code",  "编程",     "hiking",  "登山", "archive2", "杂记"};
const char* const kSubfolders[] = {"2019", "2020", "图片"};

// WritePage cuts these sentences after 12 or 15 bytes, which is 4 or 5 characters of three UTF-8
// bytes each. A sentence that starts with ASCII among its first five characters could be cut
// inside a character and make a page invalid UTF-8 without it being planted.
const char* const kChinese[] = {
    "今天天气很好，我们沿着河边走了很久，看见许多野花开在路旁。",
    "这一页记下了去年夏天的旅行，照片放在下面的相册里。",
    "做这道菜要先把葱姜切好，油热以后再放进锅里翻炒。",
    "读完这本书以后，我最记得的是作者写他童年住过的小镇。",
    "花园里的番茄今年长得特别好，邻居也来要了几个。",
    "如果页面显示不正常，请告诉我，我会尽快修改。",
};
// WritePage picks from both text lists with a written-out % 6, so each list must keep at least six
// entries.
const char* const kEnglish[] = {
    "We took the early train and reached the coast before noon, just as the fog lifted.",
    "These notes are kept mostly for myself, but friends asked me to put them online.",
    "The recipe below serves four; halve everything for two and keep the cooking time.",
    "Photos are resized for the web; write to me if you would like the originals.",
    "The path climbs steadily for two hours, then follows the ridge to the old hut.",
    "I rewrote this page in plain HTML so that it loads quickly on any connection.",
};

// The folder is empty or ends in a slash, so that folder + name is the path from the site's root
// with no further joining.
struct Page {
    std::string strFolder; // "" or "a/" or "a/b/"
    std::string strName;
};

// A path from one folder to a file, the way a hand-written page spells it.
std::string RelativeLink(const std::string& fromFolder, const std::string& toPath) {
    // Moves only past a slash, so that folder names which merely begin alike are not cut: from
    // "travel/2019/" to "travel/2020/img5.gif" the texts agree up to "travel/20", but common stays
    // at 7, just after "travel/".
    size_t common = 0;
    for (size_t i = 0; i < fromFolder.size() && i < toPath.size() && fromFolder[i] == toPath[i];
         ++i)
        if (fromFolder[i] == '/')
            common = i + 1;
    std::string link;
    // One "../" for each folder of fromFolder below the common one. In the example above "2019/"
    // is left, which gives "../2020/img5.gif"; within one folder nothing is left and the link is
    // the bare name.
    for (size_t i = common; i < fromFolder.size(); ++i)
        if (fromFolder[i] == '/')
            link += "../";
    return link + toPath.substr(common);
}

// Escapes spaces and non-ASCII bytes and nothing else, so slashes and "../" survive: "my photo"
// becomes "my%20photo". A '%', '#' or quote would pass unchanged; the names this is given contain
// none.
std::string PercentEscaped(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a plain char may be negative for the bytes of Chinese names, and c >> 4
    // would then index outside kHex.
    for (unsigned char c : path) {
        if (c >= 0x80 || c == ' ') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Writes the site under the given root and counts each mistake in m_mapPlanted at the place where
// it is written, so the counts follow the generator's rules without a second list. Make is called
// once, before the accessors are read.
class CSiteMaker {
public:
    // The fixed seed gives the same sequence on each run, so timings of different builds are over
    // the same site.
    explicit CSiteMaker(const fs::path& root) : m_root(root), m_random(20270103) {}

    // The order matters: folders before files, as WriteFile creates none; the full page list
    // before any page, as links go to pages not yet written; the other files before style sheets
    // and pages, as AnyImage needs a filled m_arrImages.
    void Make() {
        m_arrFolders.push_back("");
        for (const char* section : kSections) {
            m_arrFolders.push_back(std::string(section) + "/");
            for (const char* sub : kSubfolders)
                m_arrFolders.push_back(std::string(section) + "/" + sub + "/");
        }
        for (const std::string& folder : m_arrFolders)
            fs::create_directories(m_root / fs::path(folder));
        for (int i = 0; i < kPages; ++i) {
            // Deals the pages round the 81 folders, root first. Page 10 goes to entry 10,
            // "photos/2019/", and since 10 % 7 is 3 and 10 % 5 is 0 it is named "日记-10.html".
            const std::string& folder = m_arrFolders[size_t(i) % m_arrFolders.size()];
            m_arrPages.push_back({folder, (i % 7 == 3 ? "日记-" : "page-") + std::to_string(i) +
                                              (i % 5 == 0 ? ".html" : ".htm")});
        }
        MakeOtherFiles();
        for (int i = 0; i < kStyleSheets; ++i)
            WriteStyleSheet(i);
        for (size_t i = 0; i < m_arrPages.size(); ++i)
            WritePage(i);
    }

    size_t Written() const { return m_setLocal.size(); }
    const std::map<CheckProblemKind, int>& Planted() const { return m_mapPlanted; }
    // The listing of the published site: every local file, and 100 old pages that exist only
    // there. PageLink links to these "archive/" pages without counting a problem, since a target
    // that is in the listing is not broken.
    std::set<std::string> SiteFiles() const {
        std::set<std::string> files(m_setLocal.begin(), m_setLocal.end());
        for (int i = 0; i < 100; ++i)
            files.insert("archive/old-" + std::to_string(i) + ".htm");
        return files;
    }

private:
    // A number from 0 to below - 1; below must be positive. A plain remainder is used because the
    // results of the standard distributions differ between library implementations, while those of
    // mt19937 do not.
    int Pick(int below) { return int(m_random() % unsigned(below)); }

    void WriteFile(const std::string& relative, const std::string& bytes) {
        std::ofstream(m_root / fs::path(relative), std::ios::binary) << bytes;
        m_setLocal.insert(relative);
    }

    void MakeOtherFiles() {
        // The first four are images, what pages and style sheets show.
        const char* const kKinds[] = {".jpg", ".png", ".gif", ".jpg", ".pdf", ".zip", ".txt"};
        const int others = kFiles - kPages - kStyleSheets;
        // Names the service cannot keep: a double quote, a backslash, a line break.
        const std::string unkeepable[] = {"photos/say \"cheese\".jpg", "notes/a\\b.txt",
                                          "music/two\nlines.txt"};
        for (const std::string& name : unkeepable)
            WriteFile(name, "x");
        m_mapPlanted[CheckProblemKind::UnkeepableName] += int(std::size(unkeepable));
        // Names with a space, linked unescaped from some pages.
        for (int i = 0; i < 10; ++i) {
            // Kept out of m_arrImages, so AnyImage never returns a name with a space; only the
            // planted UnescapedLink case refers to these.
            m_arrSpaced.push_back("相册/2020/my photo " + std::to_string(i) + ".jpg");
            WriteFile(m_arrSpaced.back(), std::string(3000, 's'));
        }
        // A page of 1 MB of nested <div>s (an editor's runaway template): one
        // problem, found without the parse that would take minutes.
        std::string deep;
        // 200,000 times the five bytes of "<div>" make the 1 MB; none of them is closed.
        for (int i = 0; i < 200000; ++i)
            deep += "<div>";
        WriteFile(kDeepPage, "<!DOCTYPE html><html><body>" + deep + "</body></html>");
        ++m_mapPlanted[CheckProblemKind::TooDeep];
        // 7800 - 3 - 10 - 1 = 7786; the last 1 is the deep page. Any file added above must be
        // subtracted here too, or the site no longer has kFiles files.
        const int rest = others - int(std::size(unkeepable)) - int(m_arrSpaced.size()) - 1;
        for (int i = 0; i < rest; ++i) {
            // 7 and 81 have no common factor, so each run of 81 files puts one into every folder.
            const std::string& folder = m_arrFolders[size_t(i * 7) % m_arrFolders.size()];
            const char* kind = kKinds[i % std::size(kKinds)];
            const std::string name =
                folder + (i % 9 == 0 ? "图" : "img") + std::to_string(i) + kind;
            // Filler of 500 to 12,499 bytes, one repeated letter; the images are images by name
            // only.
            WriteFile(name, std::string(size_t(500 + Pick(12000)), char('A' + i % 26)));
            // Positions 0 to 3 of kKinds are the image types, so reordering that list would let
            // pages show a .pdf or .zip as a picture.
            if (i % int(std::size(kKinds)) < 4)
                m_arrImages.push_back(name);
        }
    }

    const std::string& AnyImage() { return m_arrImages[size_t(Pick(int(m_arrImages.size())))]; }

    // Depends on i alone, so a page or another sheet can name a style sheet without looking it up.
    // Sheet 5 takes folder entry 15 and becomes "相册/2020/style-5.css".
    std::string StyleSheetPath(int i) const {
        return m_arrFolders[size_t(i * 3) % m_arrFolders.size()] + "style-" + std::to_string(i) +
               ".css";
    }

    void WriteStyleSheet(int i) {
        const std::string path = StyleSheetPath(i);
        // For a sheet in the root rfind finds no slash; npos + 1 wraps to 0 and the folder is the
        // empty string, as RelativeLink expects.
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        std::string css =
            "/* " + std::string(kSections[i % std::size(kSections)]) + " — the pages' look */\n";
        // Sheet 5 imports sheet 4, sheet 9 imports sheet 8. The imported number is a multiple of 4
        // and imports nothing itself, so there are no chains or cycles.
        if (i % 4 == 1)
            css += "@import \"" + RelativeLink(folder, StyleSheetPath(i - 1)) + "\";\n";
        css += "body { font: 15px/1.6 \"Microsoft YaHei\", sans-serif; color: #333; }\n";
        const int rules = 5 + Pick(11);
        for (int r = 0; r < rules; ++r) {
            std::string image = RelativeLink(folder, AnyImage());
            // Sheets 7, 47, 87, 127 and 167, in their first rule: five broken links. No folder
            // "images" is ever made, so the target cannot exist.
            if (r == 0 && i % 40 == 7) {
                image = RelativeLink(folder, "images/missing-" + std::to_string(i) + ".png");
                ++m_mapPlanted[CheckProblemKind::BrokenLink];
            }
            // Takes turns between the three spellings CSS allows: url(x), url('x') and url("x").
            const char* quote = r % 3 == 0 ? "" : r % 3 == 1 ? "'" : "\"";
            css += ".box" + std::to_string(r) + " {\n  background: #fff url(" + quote +
                   PercentEscaped(image) + quote + ") no-repeat;\n  padding: 4px 8px;\n}\n";
        }
        // The url() inside the comment is not a reference and is not counted as planted; a scanner
        // that took it for one would show up as 200 extra broken links.
        css += "a:hover { text-decoration: underline; } /* url(not-a-link.png) */\n";
        WriteFile(path, css);
    }

    // Builds one page as a single string and writes it at the end. Links, style sheets and images
    // are all spelled relative to the page's own folder, and the mistakes come from PageLink,
    // except for the wrong encoding.
    void WritePage(size_t index) {
        const Page& page = m_arrPages[index];
        const std::string self = page.strFolder + page.strName;
        // Some pages say UTF-8 and are written in GB18030, as an old editor saves them.
        const bool bWrongEncoding = index % 250 == 17;
        std::string html = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n";
        html += "<meta charset=\"utf-8\">\n<title>" +
                std::string(kChinese[index % 6]).substr(0, 12) + " — page " +
                std::to_string(index) + "</title>\n";
        // Pages with an even index use one sheet, those with an odd index two with neighbouring
        // numbers: page 3 takes 21 and 22.
        const int sheets = 1 + int(index % 2);
        for (int s = 0; s < sheets; ++s)
            html +=
                "<link rel=\"stylesheet\" href=\"" +
                PercentEscaped(RelativeLink(
                    page.strFolder, StyleSheetPath(int(index * 7 + size_t(s)) % kStyleSheets))) +
                "\">\n";
        // This block and the style attribute below put url() references inside the HTML, where
        // they are found only if the CSS within pages is scanned as well.
        html += "<style>\n  .banner { background: url(" +
                PercentEscaped(RelativeLink(page.strFolder, AnyImage())) + "); }\n</style>\n";
        html += "</head>\n<body>\n<div class=\"banner\" style=\"background-image: url('" +
                PercentEscaped(RelativeLink(page.strFolder, AnyImage())) + "')\">\n";
        html += "<h1 id=\"top\">" + std::string(kSections[index % std::size(kSections)]) +
                "</h1>\n</div>\n";

        // 30 to 60 links. PageLink relies on the lower limit: link 5 carries the planted mistake,
        // and link 24 opens the third heading.
        const int links = 30 + Pick(31);
        for (int l = 0; l < links; ++l) {
            // A heading with id "s0", "s1" and so on before every twelfth link. With at least 30
            // links each page has s0, s1 and s2, the three fragments PageLink chooses from.
            if (l % 12 == 0) {
                const int n = l / 12;
                if (l > 0)
                    html += "</ul>\n";
                html += "<h2 id=\"s" + std::to_string(n) + "\">" +
                        kEnglish[(index + size_t(n)) % 6] + "</h2>\n<p>" +
                        kChinese[(index + size_t(l)) % 6] + "</p>\n<p>" +
                        kEnglish[(index + size_t(l) + 1) % 6] + "</p>\n<ul>\n";
            }
            html += "<li><a href=\"" + PageLink(index, l) + "\">" +
                    std::string(kChinese[size_t(l) % 6]).substr(0, 15) + "</a></li>\n";
            if (l % 10 == 4) {
                const std::string a = PercentEscaped(RelativeLink(page.strFolder, AnyImage()));
                const std::string b = PercentEscaped(RelativeLink(page.strFolder, AnyImage()));
                html += "<li><img src=\"" + a + "\" srcset=\"" + a + " 1x, " + b +
                        " 2x\" alt=\"照片\" width=\"320\" height=\"240\"></li>\n";
            }
        }
        // The last page leads back to the first, so every page in the list is linked from at least
        // one other.
        const Page& next = m_arrPages[(index + 1) % m_arrPages.size()];
        html += "</ul>\n<p><a href=\"#top\">回到顶部</a> · <a href=\"" +
                PercentEscaped(RelativeLink(page.strFolder, next.strFolder + next.strName)) +
                "\">下一页</a></p>\n</body>\n</html>\n";
        if (bWrongEncoding) {
            // "中文" and "网页" in GB18030: bytes that are not UTF-8.
            html.insert(html.find("<body>") + 6, "\n<p>\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3</p>");
            ++m_mapPlanted[CheckProblemKind::WrongEncoding];
        }
        WriteFile(self, html);
    }

    // Most links lead to another page, some with a fragment or a query; one in
    // many is a mistake of each kind.
    std::string PageLink(size_t index, int l) {
        const Page& page = m_arrPages[index];
        // Drawn before the cases are told apart, so a planted mistake uses up as many random
        // numbers here as an ordinary link does.
        const Page& target = m_arrPages[size_t(Pick(int(m_arrPages.size())))];
        const std::string targetPath = target.strFolder + target.strName;
        const std::string relative = PercentEscaped(RelativeLink(page.strFolder, targetPath));
        // At most one mistake per page, always at link 5. Each case fits one page in a hundred, so
        // 20 of the 2000; the broken links come to 25 with the five from the style sheets. Other
        // pages fall through to the ordinary links below.
        if (l == 5) {
            switch (index % 100) {
            case 11:
                ++m_mapPlanted[CheckProblemKind::BrokenLink];
                return RelativeLink(page.strFolder,
                                    "travel/missing-" + std::to_string(index) + ".htm");
            case 23:
                ++m_mapPlanted[CheckProblemKind::MissingFragment];
                return relative + "#no-such-part";
            case 37: {
                ++m_mapPlanted[CheckProblemKind::OtherCase];
                std::string upper = relative; // ".htm" as ".HTM"
                // The last dot begins the extension, as the target is a page name. The arithmetic
                // holds for a to z only, which is all that ".htm" and ".html" contain.
                for (size_t i = upper.rfind('.') + 1; i < upper.size(); ++i)
                    upper[i] = char(upper[i] - 'a' + 'A');
                return upper;
            }
            case 41:
                ++m_mapPlanted[CheckProblemKind::LocalDiskLink];
                // Pages 41, 241 and so on get the file URL, pages 141, 341 and so on the bare
                // drive path, ten of each.
                return index % 200 < 100 ? "file:///C:/Users/ann/网站/" + targetPath
                                         : "C:\\Users\\ann\\网站\\" + target.strName;
            case 53:
                ++m_mapPlanted[CheckProblemKind::UnpublishedOwnLink];
                // An address on the site's own public base for a file that is neither written
                // locally nor in SiteFiles.
                return std::string(kPublicBase) + "/" + kLogin + "/gone-" + std::to_string(index) +
                       ".htm";
            case 67:
                ++m_mapPlanted[CheckProblemKind::UnescapedLink];
                // Left unescaped on purpose. The index ends in 67 here and there are ten such
                // files, so each of these links goes to "my photo 7.jpg".
                return RelativeLink(page.strFolder, m_arrSpaced[index % m_arrSpaced.size()]);
            case 79:
                ++m_mapPlanted[CheckProblemKind::LocalDiskLink];
                // Unlike case 41, this file URL names a file that does lie in the local site
                // folder.
                return "file://" + (m_root / fs::path(targetPath)).string();
            }
        }
        switch (l % 12) {
        case 2:
            return relative + "#s" + std::to_string(Pick(3));
        case 6:
            return relative + "?lang=en";
        case 9:
            // Own pages by their full public address: correct links, provided main gives the check
            // the same kPublicBase and kLogin.
            return std::string(kPublicBase) + "/" + kLogin + "/" + PercentEscaped(targetPath);
        case 10:
            // Only link 10, not 22, 34 and so on: one link per page to a file that exists in the
            // site listing but not on the disk.
            if (l == 10)
                return RelativeLink(page.strFolder,
                                    "archive/old-" + std::to_string(index % 100) + ".htm");
            break;
        }
        return relative;
    }

    fs::path m_root;
    std::mt19937 m_random;
    std::vector<std::string> m_arrFolders, m_arrImages, m_arrSpaced;
    std::vector<Page> m_arrPages;
    // Paths relative to the root with '/' between folders, the form the site listing uses too.
    std::set<std::string> m_setLocal;
    std::map<CheckProblemKind, int> m_mapPlanted;
};

// The whole file, unchanged; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool EndsWith(const std::string& text, const char* end) {
    const size_t n = std::char_traits<char>::length(end);
    // The size test comes first, since for a shorter text the subtraction would wrap round. The
    // comparison is case-sensitive.
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

struct Timing {
    double dBest = 0, dMedian = 0;
};
// Calls work the given number of times and times each call by itself. Since it is repeated, work
// has to clear what it collects at its start, as the steps in main do.
Timing TimeRuns(const std::function<void()>& work, int runs) {
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const double start = NowSeconds();
        work();
        seconds.push_back(NowSeconds() - start);
    }
    return {Best(seconds), MedianOf(seconds)};
}

// The lowest core this process may run on; -1 when it cannot be pinned.
int PinToOneCore() {
    // The permitted set is asked for first, because core 0 may be outside it, for instance in a
    // container.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
    }
    return -1;
}

} // namespace

int main() {
    // Done before anything else, because on Linux a thread inherits the affinity of the one that
    // starts it; threads begun earlier would stay unpinned.
    const int cpu = PinToOneCore();
    CTempFolder temp;
    const fs::path root = fs::path(temp.Path()) / "我的网站";
    CSiteMaker maker(root);
    const double makeStart = NowSeconds();
    maker.Make();
    const double makeSeconds = NowSeconds() - makeStart;

    SiteCheckOptions options;
    options.strLocalRoot = root.string();
    options.publicSite = {kPublicBase, kLogin};
    options.setSiteFiles = maker.SiteFiles();
    options.bSiteListed = true;

    SiteCheckReport report = CheckSite(options); // warms the tree and the pages
    // Each run replaces the report, so what is printed below comes from the last timed run.
    const Timing check = TimeRuns([&] { report = CheckSite(options); }, kRuns);

    // The steps alone, over the same files.
    LocalTree tree;
    std::string error;
    // Comes before the reading step, which goes through the tree the last of these runs left
    // behind.
    const Timing treeRead = TimeRuns(
        [&] {
            tree = {};
            ReadLocalTree(options.strLocalRoot, tree, error);
        },
        kRuns);
    std::vector<std::string> pages, sheets;
    size_t pageBytes = 0, sheetBytes = 0;
    const Timing reading = TimeRuns(
        [&] {
            // Without clearing, seven runs would leave each page seven times in the list, and the
            // sizes and the later steps would be measured over all the copies.
            pages.clear();
            sheets.clear();
            for (const LocalFile& file : tree.arrFiles) {
                const std::string path = options.strLocalRoot + "/" + file.strRelative;
                if (file.strRelative == kDeepPage)
                    continue; // gumbo alone would spend minutes on it
                if (EndsWith(file.strRelative, ".htm") || EndsWith(file.strRelative, ".html"))
                    pages.push_back(ReadBytes(path));
                else if (EndsWith(file.strRelative, ".css"))
                    sheets.push_back(ReadBytes(path));
            }
        },
        kRuns);
    for (const std::string& page : pages)
        pageBytes += page.size();
    for (const std::string& sheet : sheets)
        sheetBytes += sheet.size();
    // Each parse tree is freed at once, so only one is in memory at a time and the time includes
    // the freeing.
    const Timing parsing = TimeRuns(
        [&] {
            for (const std::string& page : pages)
                gumbo_destroy_output(
                    &kGumboDefaultOptions,
                    gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size()));
        },
        kRuns);
    size_t references = 0;
    const Timing scanning = TimeRuns(
        [&] {
            references = 0;
            for (const std::string& sheet : sheets)
                references += ScanCssReferences(sheet).size();
        },
        kRuns);
    // Pages for which ReadPageEncoding reports a problem; WritePage planted eight, at indexes 17,
    // 267 and so on up to 1767.
    int contradicted = 0;
    const Timing encodings = TimeRuns(
        [&] {
            contradicted = 0;
            for (const std::string& page : pages)
                contradicted += !ReadPageEncoding(page).strProblem.empty();
        },
        kRuns);

    std::map<CheckProblemKind, int> found;
    for (const CheckProblem& problem : report.arrProblems)
        ++found[problem.kind];

    // Written() includes the deep page, while pages does not, as the reading step left it out.
    std::printf("site: %zu files (%zu pages, %.1f MB; %zu style sheets, %.1f MB) in %zu folders, "
                "made in %.1f s\n",
                maker.Written(), pages.size(), double(pageBytes) / 1e6, sheets.size(),
                double(sheetBytes) / 1e6, tree.arrFolders.size(), makeSeconds);
    if (cpu >= 0)
        std::printf("pinned to core %d; best and median of %d runs, the tree read warm\n", cpu,
                    kRuns);
    else
        std::printf("NOT pinned to one core; best and median of %d runs, the tree read warm\n",
                    kRuns);
    std::printf("CheckSite:                 best %7.3f s  median %7.3f s  (goal: under 2 s)\n",
                check.dBest, check.dMedian);
    std::printf("  checked: %d files, %d pages, %d style sheets, %d links; complete: %s\n",
                report.nFiles, report.nPages, report.nStyleSheets, report.nLinks,
                report.bComplete ? "yes" : "NO");
    for (const std::string& message : report.arrMessages)
        std::printf("  message: %s\n", message.c_str());
    std::printf("  %8s %8s  problem\n", "planted", "found");
    // Assumes the kinds are numbered from 0 without gaps and that TooDeep is the last; a kind
    // declared after it would be missing from the table.
    for (int k = 0; k <= int(CheckProblemKind::TooDeep); ++k) {
        const CheckProblemKind kind = CheckProblemKind(k);
        const auto planted = maker.Planted().find(kind);
        std::printf("  %8d %8d  %s\n", planted == maker.Planted().end() ? 0 : planted->second,
                    found[kind], CheckProblemKindText(kind).c_str());
    }
    std::printf("the steps alone:\n");
    std::printf("  read the tree:           best %7.3f s  median %7.3f s\n", treeRead.dBest,
                treeRead.dMedian);
    std::printf("  read pages, style sheets: best %7.3f s  median %7.3f s\n", reading.dBest,
                reading.dMedian);
    std::printf("  parse pages with gumbo:  best %7.3f s  median %7.3f s\n", parsing.dBest,
                parsing.dMedian);
    std::printf("  scan style sheets:       best %7.3f s  median %7.3f s  (%zu references)\n",
                scanning.dBest, scanning.dMedian, references);
    std::printf("  read page encodings:     best %7.3f s  median %7.3f s  (%d contradicted)\n",
                encodings.dBest, encodings.dMedian, contradicted);
    // The exit code tells only whether the check was complete. Missing the time goal, or a
    // difference between planted and found, shows in the printed figures alone.
    return report.bComplete ? 0 : 1;
}
