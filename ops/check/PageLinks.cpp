/*
 * Turns the text of an HTML page into the list of addresses it refers to, each with its line, and
 * the ids it defines. ReadPageLinks first runs NestsDeeperThan over the raw tags and returns with
 * bTooDeep set when that finds too much nesting, before any Gumbo tree is built. Otherwise it
 * walks the parsed tree in document order and hands each element to CPageWalk, which appends to
 * the result; CSS text goes through ScanCssReferences and srcset values through SrcsetUrls.
 * Strings are copied out of the tree, because it is freed before the result is returned.
 */
#include "ops/check/PageLinks.h"

#include "ops/check/CssScanner.h"

#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

namespace {

// HTML's own whitespace set: unlike std::isspace it leaves out the vertical tab and does not
// depend on the locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool TakesHref(GumboTag tag) {
    return tag == GUMBO_TAG_A || tag == GUMBO_TAG_AREA || tag == GUMBO_TAG_LINK;
}

// An <input> is taken whatever its type, which is not looked at here.
bool TakesSrc(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_VIDEO:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_INPUT:
        return true;
    default:
        return false;
    }
}

int LineBefore(std::string_view text, size_t offset, int firstLine) {
    return firstLine + int(std::count(text.begin(), text.begin() + long(offset), '\n'));
}

// Appends to a PageLinks it does not own, which must outlive it. Elements have to arrive in
// document order: the order of arrLinks and the choice of the first <base> both rest on it.
class CPageWalk {
public:
    explicit CPageWalk(PageLinks& links) : m_links(links) {}

    void Element(const GumboElement& element) {
        const GumboTag tag = element.tag;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            const std::string_view name = attribute->name;
            const std::string_view value = attribute->value;
            // The line of the value, not of the tag, as a tag may spread its attributes over
            // several lines.
            const int line = int(attribute->value_start.line);
            if (name == "id") {
                if (!value.empty())
                    m_links.arrIds.emplace_back(value);
            } else if (name == "name") {
                if (tag == GUMBO_TAG_A && !value.empty())
                    m_links.arrIds.emplace_back(value);
            } else if (name == "href") {
                if (tag == GUMBO_TAG_BASE) {
                    // The first <base> with an href wins, even when that href is empty; later ones
                    // are ignored.
                    if (!m_links.bHasBase) {
                        m_links.bHasBase = true;
                        m_links.base = {std::string(value), line};
                    }
                } else if (TakesHref(tag)) {
                    Add(value, line);
                }
            } else if (name == "src") {
                if (TakesSrc(tag))
                    Add(value, line);
            } else if (name == "srcset") {
                if (tag == GUMBO_TAG_IMG || tag == GUMBO_TAG_SOURCE)
                    for (const auto& [url, offset] : SrcsetUrls(value))
                        Add(url, LineBefore(value, offset, line));
            } else if (name == "poster") {
                if (tag == GUMBO_TAG_VIDEO)
                    Add(value, line);
            } else if (name == "background") {
                Add(value, line);
            } else if (name == "style") {
                Css(value, line);
            }
        }
    }

    void Style(const GumboNode& node) {
        for (unsigned i = 0; i < node.v.element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(node.v.element.children.data[i]);
            // v is a union, so the node type must be known before v.text is read.
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA)
                Css(child->v.text.text, int(child->v.text.start_pos.line));
        }
    }

private:
    void Add(std::string_view link, int line) {
        if (!link.empty())
            m_links.arrLinks.push_back({std::string(link), line});
    }

    void Css(std::string_view css, int line) {
        for (CssReference& reference : ScanCssReferences(css))
            if (!reference.strUrl.empty())
                m_links.arrLinks.push_back(
                    {std::move(reference.strUrl), line + reference.nLine - 1});
    }

    PageLinks& m_links;
};

bool IsNameByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// Leaves `i` on the first byte that is not part of the name; the result is empty when `i` did not
// stand on a name byte.
std::string LowerName(std::string_view html, size_t& i) {
    std::string name;
    while (i < html.size() && IsNameByte(html[i]))
        name += char(std::tolower(static_cast<unsigned char>(html[i++])));
    return name;
}

// Where the tag that starts before `i` ends, past its '>', quotes read.
size_t TagEnd(std::string_view html, size_t i, bool& bSelfClosing) {
    // A '>' inside quotes does not end the tag, as in title="a > b". If no closing '>' follows,
    // the rest of the text belongs to the tag and bSelfClosing keeps the caller's value.
    char quote = 0;
    for (; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            bSelfClosing = i > 0 && html[i - 1] == '/';
            return i + 1;
        }
    }
    return html.size();
}

// Whether the elements of a page nest deeper than `limit`, as its tags show:
// one pass, never more depth than the parser would build. Elements that hold
// nothing or whose end tag may be left out are not counted, so that a page of
// unclosed <p> or <li> is not taken for a deep one; an end tag closes what is
// open down to its own element, as the parser would.
bool NestsDeeperThan(std::string_view html, size_t limit) {
    static const std::unordered_set<std::string> kNotCounted{
        "area",  "base",  "br",       "col",     "embed",    "hr",   "img",  "input", "link",
        "meta",  "param", "source",   "track",   "wbr",      "p",    "li",   "dt",    "dd",
        "tr",    "td",    "th",       "option",  "optgroup", "rb",   "rt",   "rp",    "thead",
        "tbody", "tfoot", "colgroup", "caption", "html",     "head", "body", "frame", "keygen"};
    static const std::unordered_set<std::string> kRawText{"script",  "style",    "textarea",
                                                          "title",   "xmp",      "iframe",
                                                          "noembed", "noframes", "plaintext"};
    std::vector<std::string> open;
    // How often each name is in `open`. It must change with every push and pop, so that an end tag
    // with nothing to close is recognized without searching the stack.
    std::unordered_map<std::string, size_t> openCount;
    for (size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i)) {
        if (html.compare(i, 4, "<!--") == 0) {
            const size_t end = html.find("-->", i + 4);
            i = end == std::string_view::npos ? html.size() : end + 3;
            continue;
        }
        bool bSelfClosing = false;
        size_t at = i + 1;
        if (at < html.size() && html[at] == '/') {
            ++at;
            const std::string name = LowerName(html, at);
            i = TagEnd(html, at, bSelfClosing);
            auto count = openCount.find(name);
            // A stray end tag closes nothing. Without this test the loop below would pop elements
            // that are still open and then call back() on an empty vector.
            if (name.empty() || count == openCount.end() || count->second == 0)
                continue;
            // With div, ul and b open, "</div>" pops b, ul and div; the count checked above
            // guarantees that the name is met.
            for (;;) {
                const std::string top = std::move(open.back());
                open.pop_back();
                --openCount[top];
                if (top == name)
                    break;
            }
            continue;
        }
        if (at >= html.size() || !std::isalpha(static_cast<unsigned char>(html[at]))) {
            i = at; // "<!DOCTYPE", "<?", a lone "<": nothing opens
            continue;
        }
        const std::string name = LowerName(html, at);
        i = TagEnd(html, at, bSelfClosing);
        if (kRawText.count(name)) {
            // Its text is not markup, up to its own end tag.
            size_t close = std::string_view::npos;
            for (size_t end = html.find("</", i); end != std::string_view::npos;
                 end = html.find("</", end + 2)) {
                size_t n = end + 2;
                // Whole names are compared, so "</b>" or "</scripts>" inside a script does not end
                // it.
                if (LowerName(html, n) == name) {
                    close = end;
                    break;
                }
            }
            // `i` stays on the end tag, which the next round reads and drops, since raw text
            // elements are never pushed.
            i = close == std::string_view::npos ? html.size() : close;
            continue;
        }
        if (bSelfClosing || kNotCounted.count(name))
            continue;
        open.push_back(name);
        ++openCount[name];
        // Exactly `limit` open elements still pass; with 512 it is the 513th that returns true.
        if (open.size() > limit)
            return true;
    }
    return false;
}

} // namespace

// For "a.png 1x, b.png 2x" this gives a.png at 0 and b.png at 10: the address runs to the space,
// the descriptor to the comma, and the next round skips the comma and space.
std::vector<std::pair<std::string, size_t>> SrcsetUrls(std::string_view srcset) {
    std::vector<std::pair<std::string, size_t>> urls;
    size_t i = 0;
    while (i < srcset.size()) {
        while (i < srcset.size() && (IsSpace(srcset[i]) || srcset[i] == ','))
            ++i;
        if (i >= srcset.size())
            break;
        const size_t start = i;
        while (i < srcset.size() && !IsSpace(srcset[i]))
            ++i;
        std::string_view url = srcset.substr(start, i - start);
        bool bEnded = false;
        // Commas inside an address belong to it, as in a data: address; only those at its end
        // separate candidates. "a.png, b.png" thus has no descriptor to skip after a.png.
        while (!url.empty() && url.back() == ',') {
            url.remove_suffix(1);
            bEnded = true;
        }
        if (!url.empty())
            urls.emplace_back(std::string(url), start);
        if (bEnded)
            continue;
        // The descriptors, up to a comma outside parentheses.
        int depth = 0;
        // An unclosed '(' makes the rest of the value part of the descriptor.
        while (i < srcset.size() && (srcset[i] != ',' || depth > 0)) {
            if (srcset[i] == '(')
                ++depth;
            else if (srcset[i] == ')' && depth > 0)
                --depth;
            ++i;
        }
    }
    return urls;
}

PageLinks ReadPageLinks(std::string_view html) {
    PageLinks links;
    if (NestsDeeperThan(html, kMaxPageNesting)) {
        links.bTooDeep = true;
        return links;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the parse errors are not looked at: do not collect them
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    CPageWalk walk(links);
    // Depth first in document order, without recursion: pages nest deeply at times.
    std::vector<const GumboNode*> pending{output->root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        walk.Element(element);
        // The text of a style element has just been scanned as CSS, so its children are not
        // pushed.
        if (element.tag == GUMBO_TAG_STYLE) {
            walk.Style(*node);
            continue;
        }
        // Pushed last to first, so that the first child is popped next and document order is kept.
        for (unsigned i = element.children.length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(element.children.data[i]));
    }
    // Takes the options used for parsing, because they hold the deallocator. Every view into the
    // tree is invalid from here on.
    gumbo_destroy_output(&options, output);
    return links;
}
