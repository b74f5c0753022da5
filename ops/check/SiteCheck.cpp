/*
 * Checks a local copy of a site before it is published and reports links, fragments, file names
 * and encodings that will not work. CheckSite drives one CSiteChecker in a fixed order: ReadTree
 * lists the folder and fills the lookup sets, CheckFiles reads pages and then style sheets,
 * CheckFragments settles links into other pages, and Finish sorts and removes repeats. Each link
 * goes through CheckLink, which turns it into a path below the published folder, and then
 * JudgeTarget, which looks that path up in the sets. Findings go to arrProblems; what could not be
 * checked goes to arrMessages, and a single message there leaves the report incomplete.
 */
#include "ops/check/SiteCheck.h"

#include "ops/check/CssScanner.h"
#include "ops/check/LinkTarget.h"
#include "ops/check/PageEncoding.h"
#include "ops/check/PageLinks.h"
#include "ops/check/Utf8Text.h"
#include "ops/sync/IgnoreRules.h"
#include "platform/FileAccess.h"
#include "platform/NameFolding.h"
#include "platform/PercentEncoding.h"
#include "platform/PublicAddress.h"
#include "platform/Translation.h"
#include "site/UploadName.h"

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace {

// Larger pages are not hand-written; reading them whole would only cost memory.
constexpr uint64_t kMaxCheckedBytes = 16u << 20;

// Stands in for an unknown login name: no link can spell it, so only links
// that climb above the site's root leave it.
constexpr const char* kUnknownLogin = "\x01";

// The extension without its dot, in lower case for ASCII letters only. A dot in a folder name does
// not count: "v1.2/readme" gives "", "a/B.HTML" gives "html".
std::string LowerExtension(const std::string& relative) {
    const size_t dot = relative.rfind('.');
    if (dot == std::string::npos || relative.find('/', dot) != std::string::npos)
        return {};
    std::string extension = relative.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension;
}

bool IsPage(const std::string& extension) {
    return extension == "html" || extension == "htm" || extension == "xhtml" ||
           extension == "shtml";
}

std::string FileNameOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

// Each "/"-separated name percent-encoded, as a browser sends a path.
std::string EncodedPath(const std::string& path) {
    std::string encoded;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        // After the last slash the count is npos minus start, which substr cuts to the end of the
        // text. A path ending in "/" keeps it, since the last name is then empty.
        encoded += PercentEncodeSegment(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return encoded;
        encoded += '/';
        start = slash + 1;
    }
}

// Also correct when `text` is shorter than `head`: compare then looks at the shorter text and
// finds it different.
bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

// An empty fragment and "top" in any case lead to the top of a page in a browser, so no element
// has to bear that name. Setting bit 0x20 turns 'T' (0x54) into 't' (0x74).
bool IsTopFragment(const std::string& fragment) {
    return fragment.empty() || (fragment.size() == 3 && (fragment[0] | 0x20) == 't' &&
                                (fragment[1] | 0x20) == 'o' && (fragment[2] | 0x20) == 'p');
}

// Text for the report, which is UTF-8: bytes that are not (a style sheet in
// another charset, "%C0" in a link) are shown as a browser sends them, %XX.
std::string Shown(const std::string& text) {
    // Valid text passes unchanged. Otherwise every byte from 0x80 up is escaped, including those
    // of characters that are well formed: 0xC0 has the halves 12 and 0 and becomes "%C0".
    if (IsValidUtf8(text))
        return text;
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            shown += c;
        } else {
            shown += '%';
            shown += kHex[byte >> 4];
            shown += kHex[byte & 15];
        }
    }
    return shown;
}

std::string LocalDiskDetail() {
    return Translate("链接指向本机磁盘上的文件，只在你自己的电脑上有效：请改用相对链接");
}

// A link with a fragment into another page, kept until the ids of all readable pages are known;
// strTarget is relative to the published folder, as the keys of m_pageIds are.
struct PendingFragment {
    std::string strFile, strLink, strTarget, strFragment;
    int nLine = 0;
};

// Serves one check: the sets are filled once by ReadTree, and the later steps rely on them.
// Options and report are held by reference and must outlive the object.
class CSiteChecker {
public:
    CSiteChecker(const SiteCheckOptions& options, SiteCheckReport& report)
        : m_options(options), m_report(report) {}

    bool ReadTree(const std::function<bool()>& fnAborted);
    void CheckFiles(const std::function<bool()>& fnAborted);
    void CheckFragments();
    void Finish();

private:
    void IndexTree();
    void CheckFile(const LocalFile& file, bool bPage);
    void CheckPage(const std::string& relative, const std::string& bytes);
    void CheckStyleSheet(const std::string& relative, const std::string& bytes);
    void CheckLink(const std::string& file, const PageLink& link, const LinkBase& base,
                   const std::unordered_set<std::string>* pIds);
    void JudgeTarget(const std::string& file, const PageLink& link, const LinkTarget& target,
                     const std::string& relative);
    LinkBase BaseOf(const std::string& relative) const;
    bool UnderIgnoredFolder(const std::string& relative) const;
    bool UnderIncompleteFolder(const std::string& relative) const;
    const std::string* OtherSpelling(const std::string& relative);
    void Add(CheckProblemKind kind, const std::string& file, int line, const std::string& link,
             std::string detail);

    const SiteCheckOptions& m_options;
    SiteCheckReport& m_report;
    LocalTree m_tree;
    std::string m_strTargetPart; // "" or "a/b/"
    SiteAddress m_site;
    std::string m_strBasePath;        // the public address's own path, "" or "/x"
    // Compared with decoded link paths; for base path "/x" and login "u" it is "/x/u/".
    std::string m_strSitePrefix;      // decoded: the path of the site's root, ending in "/"
    std::string m_strEncodedSiteRoot; // the same as a browser sends it
    bool m_bLoginKnown = false;

    // Paths relative to the published folder; folders end in "/", which is how a file and a folder
    // of the same name are told apart.
    std::unordered_set<std::string> m_published, m_folders, m_ignoredFiles, m_ignoredFolders,
        m_otherEntries, m_incomplete, m_siteFolders;
    // A page has an entry only once its links were read, even if it has no ids. A missing entry
    // means the ids are unknown, not that there are none.
    std::unordered_map<std::string, std::unordered_set<std::string>> m_pageIds;
    std::unordered_map<std::string, std::string> m_folded; // built when first needed
    bool m_bFolded = false;
    std::vector<PendingFragment> m_arrFragments;
    std::string m_strPageCharset;                                 // declared by the page being read
    std::unordered_map<std::string, std::string> m_sheetCharsets; // of a page using each
};

bool CSiteChecker::ReadTree(const std::function<bool()>& fnAborted) {
    std::string error;
    // An error with the ignore rules is reported but does not stop the check; the rules that were
    // returned are applied.
    const CIgnoreRules rules = LoadIgnoreRules(m_options.strLocalRoot, error);
    if (!error.empty())
        m_report.arrMessages.push_back(error);
    const LocalTreeFilter ignored = [&rules](const std::string& relative, bool bFolder) {
        return rules.Ignores(relative, bFolder);
    };
    const LocalTreeReadFn& read = m_options.fnReadLocalTree;
    // An empty fnReadLocalTree means that the default reader is used.
    if (!(read ? read : ReadLocalTree)(m_options.strLocalRoot, m_tree, error, ignored)) {
        m_report.arrMessages.push_back(
            TranslateWith("无法读取本地文件夹 %1：%2", {m_options.strLocalRoot, error}));
        return false;
    }
    for (const std::string& problem : m_tree.arrProblems)
        m_report.arrMessages.push_back(problem);
    // Tested before indexing, so an abort here leaves no problems, only the message that marks the
    // report incomplete.
    if (fnAborted && fnAborted()) {
        m_report.arrMessages.push_back(Translate("检查已中止，没有查完所有文件"));
        return false;
    }
    IndexTree();
    return true;
}

void CSiteChecker::IndexTree() {
    // "Root" stands for the site's root and gives an empty part; "a/b" becomes "a/b/", so that a
    // prefix test cannot take "a/bc.html" for something inside it.
    m_strTargetPart = m_options.strTarget == "Root" ? std::string() : m_options.strTarget;
    if (!m_strTargetPart.empty() && m_strTargetPart.back() != '/')
        m_strTargetPart += '/';

    const PublicSite& publicSite = m_options.publicSite;
    // HostOfAddress also fills m_strBasePath, which the prefixes below are built from, so it has
    // to run first.
    if (!publicSite.strBase.empty())
        m_site.strHost = HostOfAddress(publicSite.strBase, m_strBasePath);
    m_bLoginKnown = !publicSite.strLoginName.empty();
    const std::string login = m_bLoginKnown ? publicSite.strLoginName : kUnknownLogin;
    m_strSitePrefix = PercentDecode(m_strBasePath) + "/" + login + "/";
    m_strEncodedSiteRoot = m_strBasePath + "/" + PercentEncodeSegment(login) + "/";

    // Links that spell the local folder's own absolute path, as given or resolved.
    std::string resolved, reason;
    std::vector<std::string> roots{m_options.strLocalRoot};
    if (ResolveFolder(m_options.strLocalRoot, resolved, reason) == FolderCheck::Folder)
        roots.push_back(resolved);
    // Brought to one form, with forward slashes and no slash at the end: "C:\site\" becomes
    // "C:/site". A root given as a relative path is left out, and one that is already listed is
    // not added twice.
    for (std::string root : roots) {
        std::replace(root.begin(), root.end(), '\\', '/');
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        const bool bAbsolute =
            (!root.empty() && root[0] == '/') || (root.size() > 2 && root[1] == ':');
        if (bAbsolute && std::find(m_site.arrLocalRoots.begin(), m_site.arrLocalRoots.end(),
                                   root) == m_site.arrLocalRoots.end())
            m_site.arrLocalRoots.push_back(root);
    }

    for (const LocalFile& file : m_tree.arrFiles) {
        m_published.insert(file.strRelative);
        const std::string problem = UploadNameProblem(FileNameOf(file.strRelative));
        if (!problem.empty())
            Add(CheckProblemKind::UnkeepableName, file.strRelative, 0, {}, problem);
    }
    m_folders.insert(m_tree.arrFolders.begin(), m_tree.arrFolders.end());
    // A skipped entry is a folder when its name ends in "/".
    for (const std::string& skipped : m_tree.arrSkipped)
        (!skipped.empty() && skipped.back() == '/' ? m_ignoredFolders : m_ignoredFiles)
            .insert(skipped);
    for (const LocalUnpublished& other : m_tree.arrUnpublished)
        m_otherEntries.insert(other.strRelative);
    m_incomplete.insert(m_tree.arrIncomplete.begin(), m_tree.arrIncomplete.end());
    // Folders are derived from the listed files: "a/b/c.html" adds "a/" and "a/b/". A folder
    // without files on the site is therefore not known from the listing.
    if (m_options.bSiteListed)
        for (const std::string& file : m_options.setSiteFiles)
            for (size_t slash = file.find('/'); slash != std::string::npos;
                 slash = file.find('/', slash + 1))
                m_siteFolders.insert(file.substr(0, slash + 1));
    m_report.nFiles = int(m_tree.arrFiles.size());
}

// The address the file will have once published, against which its relative links are resolved.
LinkBase CSiteChecker::BaseOf(const std::string& relative) const {
    return {LinkBase::Kind::Site, m_strEncodedSiteRoot + EncodedPath(m_strTargetPart + relative)};
}

void CSiteChecker::CheckFiles(const std::function<bool()>& fnAborted) {
    // Pages first: a style sheet without a charset of its own may be read in
    // that of a page that uses it.
    for (const bool bPages : {true, false}) {
        // Needed before the second pass: otherwise a style sheet imported by another one would be
        // recorded with the charset of the last page read.
        m_strPageCharset.clear();
        for (const LocalFile& file : m_tree.arrFiles) {
            // Asked before each file. What was found so far stays in the report, and the message
            // marks it as incomplete.
            if (fnAborted && fnAborted()) {
                m_report.arrMessages.push_back(Translate("检查已中止，没有查完所有文件"));
                return;
            }
            const std::string extension = LowerExtension(file.strRelative);
            const bool bPage = IsPage(extension);
            if (bPage != bPages || (!bPage && extension != "css"))
                continue;
            CheckFile(file, bPage);
        }
    }
}

void CSiteChecker::CheckFile(const LocalFile& file, bool bPage) {
    // A file of exactly 16 MiB is still read. One that is skipped gets no entry in m_pageIds, so
    // fragments that lead into it are not judged.
    if (file.nSize > kMaxCheckedBytes) {
        m_report.arrMessages.push_back(
            TranslateWith("%1 大于 16 MiB，没有检查其中的链接", {file.strRelative}));
        return;
    }
    std::string bytes;
    if (!ReadWholeFile(JoinLocalPath(m_options.strLocalRoot, file.strRelative), bytes)) {
        m_report.arrMessages.push_back(
            TranslateWith("无法读取 %1：%2", {file.strRelative, ErrnoText(errno)}));
        return;
    }
    if (bPage)
        CheckPage(file.strRelative, bytes);
    else
        CheckStyleSheet(file.strRelative, bytes);
}

void CSiteChecker::CheckPage(const std::string& relative, const std::string& bytes) {
    ++m_report.nPages;
    const PageEncoding encoding = ReadPageEncoding(bytes);
    // Set before any link is looked at, because JudgeTarget records it for the style sheets this
    // page refers to.
    m_strPageCharset = encoding.strDeclared;
    // Counted as a page, but without an entry for its ids, so links to its fragments are not
    // called missing.
    if (encoding.bUtf16) {
        m_report.arrMessages.push_back(TranslateWith(
            "%1 是 UTF-16 编码的网页，没有检查其中的链接：另存为 UTF-8 后就能检查", {relative}));
        return;
    }
    // A byte order mark stands before the first line, and it is what the browser goes by.
    if (!encoding.strProblem.empty())
        Add(CheckProblemKind::WrongEncoding, relative, std::max(encoding.nLine, 1), {},
            TranslateWith(encoding.nLine > 0
                              ? TR_NOOP("%1：请把页面按声明的编码保存，或改正声明")
                              : TR_NOOP("%1：请把页面按 UTF-8 重新保存，或去掉文件开头的 BOM"),
                          {encoding.strProblem}));
    // The three bytes of a UTF-8 byte order mark are cut off so that they are not read as page
    // text. They hold no line end, so line numbers do not move.
    std::string_view page = bytes;
    if (!encoding.bConverted && page.substr(0, 3) == "\xEF\xBB\xBF")
        page.remove_prefix(3);
    const PageLinks links = ReadPageLinks(encoding.bConverted ? encoding.strConverted : page);
    // Returns before the entry in m_pageIds is made: the ids of such a page are unknown.
    if (links.bTooDeep) {
        Add(CheckProblemKind::TooDeep, relative, 0, {},
            TranslateWith("页面的元素嵌套超过 %1 层，太深，无法检查：其中的链接没有检查，"
                          "浏览器也不会按这样的层次显示它",
                          {std::to_string(kMaxPageNesting)}));
        return;
    }
    // Creates the entry even for a page without ids, so that a fragment leading to it can be
    // reported.
    std::unordered_set<std::string>& ids = m_pageIds[relative];
    ids.insert(links.arrIds.begin(), links.arrIds.end());

    LinkBase base = BaseOf(relative);
    // An empty <base href> leaves the page's own address in place. The base itself counts as a
    // link and is resolved against the page, but its target is not looked up.
    if (links.bHasBase && !TrimLink(links.base.strLink).empty()) {
        ++m_report.nLinks;
        const LinkTarget target = ResolveLink(links.base.strLink, base, m_site);
        switch (target.kind) {
        case LinkKind::Skipped:
            base = {LinkBase::Kind::Elsewhere, {}};
            break;
        case LinkKind::LocalDisk:
            Add(CheckProblemKind::LocalDiskLink, relative, links.base.nLine, links.base.strLink,
                LocalDiskDetail());
            base = {LinkBase::Kind::LocalDisk, {}};
            break;
        case LinkKind::SitePath:
            // A base on the host but not below the site's root (or with the
            // root unknown) leads where nothing is known.
            if ((target.bAbsolute || target.bRooted) &&
                (!m_bLoginKnown || !StartsWith(target.strPath, m_strSitePrefix)))
                base = {LinkBase::Kind::Elsewhere, {}};
            else if (!target.bFragmentOnly)
                base.strPath = target.strEncodedPath;
            break;
        }
    }
    for (const PageLink& link : links.arrLinks)
        CheckLink(relative, link, base, &ids);
}

void CSiteChecker::CheckStyleSheet(const std::string& relative, const std::string& bytes) {
    ++m_report.nStyleSheets;
    // url() and @import are read against the style sheet's own address, not that of the page using
    // it.
    const LinkBase base = BaseOf(relative);
    std::string converted;
    // Known only if a page that declares a charset refers to this sheet, which the first pass has
    // found out.
    const auto charset = m_sheetCharsets.find(relative);
    const bool bConverted = StyleSheetAsUtf8(
        bytes, charset == m_sheetCharsets.end() ? std::string() : charset->second, converted);
    for (const CssReference& reference :
         ScanCssReferences(bConverted ? std::string_view(converted) : std::string_view(bytes)))
        CheckLink(relative, {reference.strUrl, reference.nLine}, base, nullptr);
}

void CSiteChecker::CheckLink(const std::string& file, const PageLink& link, const LinkBase& base,
                             const std::unordered_set<std::string>* pIds) {
    // Blank links are not counted; those of a kind that is skipped below are.
    if (TrimLink(link.strLink).empty())
        return;
    ++m_report.nLinks;
    const LinkTarget target = ResolveLink(link.strLink, base, m_site);
    if (target.kind == LinkKind::Skipped)
        return;
    if (target.kind == LinkKind::LocalDisk) {
        Add(CheckProblemKind::LocalDiskLink, file, link.nLine, link.strLink, LocalDiskDetail());
        return;
    }
    std::string what;
    // An empty result means that nothing needs escaping. The check goes on after this report, as
    // the same link may also be broken; the two problems differ in kind, so Finish keeps both.
    const std::string escaped = EscapedLink(link.strLink, what);
    if (!escaped.empty())
        Add(CheckProblemKind::UnescapedLink, file, link.nLine, link.strLink,
            TranslateWith("链接中有未转义的字符（%1）：请写成 %2", {what, Shown(escaped)}));

    // The fragment is compared as written and decoded: "#a%20b" finds an element whose id is
    // "a%20b" as well as one whose id is "a b".
    if (target.bFragmentOnly) {
        // A style sheet's "#name" names something of the page that uses it.
        if (pIds && !IsTopFragment(target.strFragment) && !pIds->count(target.strFragment) &&
            !pIds->count(PercentDecode(target.strFragment)))
            Add(CheckProblemKind::MissingFragment, file, link.nLine, link.strLink,
                TranslateWith("本页没有 id 或 name 为“%1”的元素：请改正锚点，或在页面里加上它",
                              {Shown(PercentDecode(target.strFragment))}));
        return;
    }
    // Without the login name the site's root is not known, nor what lies below it.
    if (!m_bLoginKnown && (target.bRooted || target.bAbsolute))
        return;
    // The second test accepts the root without its last slash: with prefix "/x/u/", the path
    // "/x/u" is inside. With an unknown login only relative links get here, and those that climb
    // above the root are caught.
    if (!StartsWith(target.strPath, m_strSitePrefix) && target.strPath + "/" != m_strSitePrefix) {
        if (!target.bAbsolute) // an own address outside the site is another member's
            Add(CheckProblemKind::BrokenLink, file, link.nLine, link.strLink,
                Translate("链接指向你的网站以外：请改用网站里的地址"));
        return;
    }
    // With prefix "/x/u/", the path "/x/u/a.html" gives "a.html"; "/x/u" is shorter than the
    // prefix and gives "", the root itself.
    const std::string below = target.strPath.size() < m_strSitePrefix.size()
                                  ? std::string()
                                  : target.strPath.substr(m_strSitePrefix.size());
    // Other folders of the site were not listed: what they hold is not known.
    if (!StartsWith(below, m_strTargetPart) && below + "/" != m_strTargetPart)
        return;
    // The published folder's part is removed as well: with "a/b/", "a/b/c.html" becomes "c.html",
    // and "a/b" becomes "", the folder itself.
    JudgeTarget(file, link, target,
                below.size() < m_strTargetPart.size() ? std::string()
                                                      : below.substr(m_strTargetPart.size()));
}

// Decides from the lookup sets whether `relative` will exist after publishing; an empty path is
// the published folder itself. The order matters: first the cases in which the link works, then
// the known reasons for its absence, and last the plain report that nothing is there. Each case
// returns, so a target gets at most one problem here.
void CSiteChecker::JudgeTarget(const std::string& file, const PageLink& link,
                               const LinkTarget& target, const std::string& relative) {
    const bool bListed = m_options.bSiteListed;
    const bool bFolder = relative.empty() || relative.back() == '/';
    if (bFolder ? relative.empty() || m_folders.count(relative)
                : m_published.count(relative) != 0) {
        // emplace keeps the first charset if several pages use the sheet. During the style sheet
        // pass m_strPageCharset is empty and nothing is recorded.
        if (!bFolder && !m_strPageCharset.empty() && LowerExtension(relative) == "css")
            m_sheetCharsets.emplace(relative, m_strPageCharset);
        // The target's ids are known once every page is read.
        if (!bFolder && !IsTopFragment(target.strFragment) && IsPage(LowerExtension(relative)))
            m_arrFragments.push_back(
                {file, link.strLink, relative, target.strFragment, link.nLine});
        return;
    }
    if (!bFolder && m_folders.count(relative + "/"))
        return; // a folder named without its "/": the server adds it
    // Not in the local folder but on the site: no problem, though links to such files are listed
    // separately in the report. Folders are accepted without being listed.
    if (bListed &&
        (bFolder ? m_siteFolders.count(relative) : m_options.setSiteFiles.count(relative))) {
        if (!bFolder)
            m_report.mapLinksToSiteFiles[relative].push_back({file, link.nLine, link.strLink});
        return;
    }
    // A full address of the own site gets a kind of its own, apart from relative and rooted links.
    const CheckProblemKind missing =
        target.bAbsolute ? CheckProblemKind::UnpublishedOwnLink : CheckProblemKind::BrokenLink;
    const std::string shown = Shown(relative);
    // The folders above are tested too, because a file in an ignored folder need not be listed
    // itself.
    if ((bFolder ? m_ignoredFolders.count(relative) : m_ignoredFiles.count(relative)) ||
        UnderIgnoredFolder(relative)) {
        Add(missing, file, link.nLine, link.strLink,
            TranslateWith("%1 被 .sitedockignore 或内置的忽略规则排除在外，不会发布：请改正链接，"
                          "或修改忽略规则",
                          {shown}));
        return;
    }
    // Stands after the ignore rules, which hold even where a folder could not be read, and before
    // the reports that rely on a full listing.
    if (UnderIncompleteFolder(relative))
        return; // its folder was not read to its end: the file may be there
    // These entries are looked up without a slash at the end, so a folder link loses its own
    // first.
    if (m_otherEntries.count(bFolder ? relative.substr(0, relative.size() - 1) : relative)) {
        Add(missing, file, link.nLine, link.strLink,
            TranslateWith("本地的 %1 不是普通文件（指向文件夹以外的链接、失效的链接或特殊文件），"
                          "不会发布：请改正链接，或换成真正的文件",
                          {shown}));
        return;
    }
    // Tried before the target is called missing, since the report can then give the right
    // spelling.
    if (const std::string* pOther = OtherSpelling(relative)) {
        Add(CheckProblemKind::OtherCase, file, link.nLine, link.strLink,
            TranslateWith("目标只以另一种大小写（或写法）存在：%"
                          "1。网站的服务器区分大小写，请照这个写法改正链接",
                          {*pOther}));
        return;
    }
    if (target.bAbsolute)
        Add(missing, file, link.nLine, link.strLink,
            TranslateWith("这个地址指向你网站上的 %1，但发布后那里不会有这个文件：请改正链接，"
                          "或把文件放进本地文件夹",
                          {shown}));
    else if (bListed)
        Add(missing, file, link.nLine, link.strLink,
            TranslateWith("本地文件夹里和网站上都没有 %1：请改正链接，或把文件放进本地文件夹",
                          {shown}));
    else
        Add(missing, file, link.nLine, link.strLink,
            TranslateWith("本地文件夹里没有 %1：请改正链接，或把文件放进本地文件夹", {shown}));
}

bool CSiteChecker::UnderIgnoredFolder(const std::string& relative) const {
    if (m_ignoredFolders.empty())
        return false;
    // Tests each leading folder with its slash: for "a/b/c.html" these are "a/" and "a/b/".
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
        if (m_ignoredFolders.count(relative.substr(0, slash + 1)))
            return true;
    return false;
}

bool CSiteChecker::UnderIncompleteFolder(const std::string& relative) const {
    if (m_incomplete.empty())
        return false;
    // An empty name stands for the published folder itself: if that was not read to its end,
    // nothing below it can be called missing.
    if (m_incomplete.count(""))
        return true;
    for (size_t slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1))
        if (m_incomplete.count(relative.substr(0, slash + 1)))
            return true;
    return false;
}

// The name a local or listed file (or folder) really has when `relative`
// names it in other case or another Unicode form.
const std::string* CSiteChecker::OtherSpelling(const std::string& relative) {
    // Built at the first miss, so a site without missing targets never pays for it. The sets must
    // be complete by then, as the table is not built again.
    if (!m_bFolded) {
        m_bFolded = true;
        auto add = [this](const std::string& name) {
            // Names that cannot be folded are left out. emplace keeps the first name for a key, so
            // local names, added first, win over those on the site.
            std::string key;
            if (FoldName(name, key))
                m_folded.emplace(std::move(key), name);
        };
        for (const std::string& name : m_published)
            add(name);
        for (const std::string& name : m_folders)
            add(name);
        if (m_options.bSiteListed) {
            for (const std::string& name : m_options.setSiteFiles)
                add(name);
            for (const std::string& name : m_siteFolders)
                add(name);
        }
    }
    std::string key;
    if (!FoldName(relative, key))
        return nullptr;
    const auto found = m_folded.find(key);
    // The same spelling is not another one and gives null. The pointer leads into m_folded, which
    // does not change once it is built.
    return found == m_folded.end() || found->second == relative ? nullptr : &found->second;
}

// Has to run after CheckFiles: a page may link to one that is read later. After an abort only
// targets that were read are judged.
void CSiteChecker::CheckFragments() {
    for (const PendingFragment& pending : m_arrFragments) {
        const auto ids = m_pageIds.find(pending.strTarget);
        if (ids == m_pageIds.end())
            continue; // not read: what it holds is not known
        const std::string decoded = PercentDecode(pending.strFragment);
        if (ids->second.count(pending.strFragment) || ids->second.count(decoded))
            continue;
        Add(CheckProblemKind::MissingFragment, pending.strFile, pending.nLine, pending.strLink,
            TranslateWith("%1 里没有 id 或 name 为“%2”的元素：请改正锚点，或在那个页面里加上它",
                          {pending.strTarget, Shown(decoded)}));
    }
}

// File and link are made fit for the report here; `detail` is stored as it comes, so a caller has
// to pass readable text.
void CSiteChecker::Add(CheckProblemKind kind, const std::string& file, int line,
                       const std::string& link, std::string detail) {
    m_report.arrProblems.push_back({kind, Shown(file), line, Shown(link), std::move(detail)});
}

void CSiteChecker::Finish() {
    // std::tie makes a tuple of references, so nothing is copied for a comparison. The detail text
    // is not part of the key.
    auto key = [](const CheckProblem& p) {
        return std::tie(p.strFile, p.nLine, p.strLink, p.kind);
    };
    std::vector<CheckProblem>& problems = m_report.arrProblems;
    std::stable_sort(problems.begin(), problems.end(),
                     [&](const CheckProblem& a, const CheckProblem& b) { return key(a) < key(b); });
    problems.erase(
        std::unique(problems.begin(), problems.end(),
                    [&](const CheckProblem& a, const CheckProblem& b) { return key(a) == key(b); }),
        problems.end());
}

} // namespace

SiteCheckReport CheckSite(const SiteCheckOptions& options, const std::function<bool()>& fnAborted) {
    SiteCheckReport report;
    CSiteChecker checker(options, report);
    if (checker.ReadTree(fnAborted)) {
        checker.CheckFiles(fnAborted);
        checker.CheckFragments();
        // Any message means that something was not checked. A page nested too deeply is a problem
        // and not a message, so it does not clear this flag.
        report.bComplete = report.arrMessages.empty();
    }
    // Also run after ReadTree has failed, where it finds nothing to sort.
    checker.Finish();
    return report;
}

std::string CheckProblemKindText(CheckProblemKind kind) {
    // Without a default case, compilers can warn when a new kind has no text; a value outside the
    // enumeration gives an empty string.
    switch (kind) {
    case CheckProblemKind::BrokenLink:
        return Translate("失效链接");
    case CheckProblemKind::MissingFragment:
        return Translate("找不到锚点");
    case CheckProblemKind::OtherCase:
        return Translate("大小写不符");
    case CheckProblemKind::LocalDiskLink:
        return Translate("指向本机磁盘");
    case CheckProblemKind::UnkeepableName:
        return Translate("网站不能保存的文件名");
    case CheckProblemKind::UnescapedLink:
        return Translate("链接中有未转义的字符");
    case CheckProblemKind::WrongEncoding:
        return Translate("编码与声明不符");
    case CheckProblemKind::UnpublishedOwnLink:
        return Translate("指向不会发布的网站文件");
    case CheckProblemKind::TooDeep:
        return Translate("嵌套太深，无法检查");
    }
    return {};
}
