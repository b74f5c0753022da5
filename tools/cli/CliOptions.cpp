/*
 * Turns argv into a CliOptions, or into the translated text of the first usage error found, where
 * an empty text means success. ParseCommandLine first has CheckWords judge the raw words, then
 * joins each separate value to its option with "=" and lets CLI11 sort them into flags, values and
 * operands. After that it checks the values, copies them into the options, and matches the command
 * with its operand count and options against a table. The path helpers and TakeQuoteSlip work on
 * single operands and share no state with the parser. A new option has to be made known both to
 * CheckWords and to CLI11, or one of the two refuses it.
 */
#include "tools/cli/CliOptions.h"

#include "net/ProxySettings.h"
#include "platform/Translation.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

// Digits only, so the signs and leading blanks that strtoul would accept are refused. `value` is
// also written when it exceeds maxValue, so use it only after true.
bool ParseUnsigned(const std::string& text, unsigned long maxValue, unsigned long& value) {
    // Ten digits are enough for the largest limit used here, 1000000000. Where unsigned long has
    // 32 bits, strtoul turns 9999999999 into 4294967295, which is still above that limit and so
    // refused.
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= maxValue;
}

// Judges length and characters only. A colon is not among them, which SplitHostPort relies on to
// refuse text with more than one colon.
bool IsHostName(const std::string& host) {
    if (host.empty() || host.size() > 253)
        return false;
    for (char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.')
            return false;
    return true;
}

// HOST or HOST:PORT; the port, if any, must be 1..65535.
bool SplitHostPort(const std::string& text, std::string& host, unsigned& port, bool portRequired) {
    // The last colon separates the port: "a:b:80" leaves "a:b" as the host, which IsHostName then
    // refuses.
    const size_t colon = text.rfind(':');
    // Without a colon, npos makes substr return the whole text. The outputs are written before the
    // checks, so they mean nothing after false.
    host = text.substr(0, colon);
    // 0 stands for "no port given"; a port written as 0 is refused below, so the two cannot be
    // confused.
    port = 0;
    if (colon != std::string::npos) {
        unsigned long value = 0;
        // "host:" fails here too, because ParseUnsigned refuses the empty text after the colon.
        if (!ParseUnsigned(text.substr(colon + 1), 65535, value) || value == 0)
            return false;
        port = unsigned(value);
    } else if (portRequired) {
        return false;
    }
    return IsHostName(host);
}

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they
// would compare below 0x20 and count as control characters.
bool HasControlOrBlank(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7F)
            return true;
    return false;
}

// Returns the error text, or an empty one when `proxy` is filled. A failure can leave `proxy` half
// written, so the caller passes a local one and copies it after success.
std::string ParseProxy(const std::string& text, CliProxy& proxy) {
    const std::string bad =
        TranslateWith("--proxy 的值 “%1” 不对：应为 none、http://主机:端口、socks4://主机:端口 或 "
                      "socks5://主机:端口",
                      {text});
    // "none" gives a default CliProxy. As the caller stores it in an optional, an explicit "none"
    // stays distinct from no --proxy at all.
    if (text == "none") {
        proxy = CliProxy{};
        return {};
    }
    static const struct {
        const char* scheme;
        int nType;
    } kSchemes[] = {{"http://", ProxyHttp}, {"socks4://", ProxySocks4}, {"socks5://", ProxySocks5}};
    for (const auto& s : kSchemes) {
        const std::string scheme = s.scheme;
        // The scheme must match in lower case; text shorter than the scheme compares unequal and
        // moves on to the next entry.
        if (text.compare(0, scheme.size(), scheme) != 0)
            continue;
        std::string rest = text.substr(scheme.size());
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back();
        proxy.nType = s.nType;
        return SplitHostPort(rest, proxy.strHost, proxy.nPort, true) ? std::string() : bad;
    }
    return bad;
}

// The options that take a value, for the texts CLI11 would word its own way.
constexpr const char* kValueOptions[] = {
    "--member-host", "--public-address", "--user", "--proxy", "--proxy-user", "--timeout", "--to",
    "--in",          "--max-delete",     "--site"};

// Compares the whole word, so "--to" matches and "--to=img/" does not. ParseCommandLine depends on
// this: a word that already carries its value must not swallow the next one.
bool TakesValue(const std::string& name) {
    return std::find(std::begin(kValueOptions), std::end(kValueOptions), name) !=
           std::end(kValueOptions);
}

// What CLI11 would report in English, in this program's words: passwords on the
// line, an unknown option, a value missing at the end.
std::string CheckWords(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Words after "--" are operands, even those that look like options.
        if (arg == "--")
            break;
        // A lone "-" and an empty word count as operands.
        if (arg.size() < 2 || arg[0] != '-')
            continue;
        // The part before "=", or the whole word when it has none, since npos then makes substr
        // take everything.
        const std::string name = arg.substr(0, arg.find('='));
        // The message does not repeat the word, so a password written after "=" is not printed
        // back.
        if (name == "--password" || name == "--proxy-password")
            return Translate("密码不能写在命令行上（其他用户能看到）：请用 --password-stdin、"
                             "--proxy-password-stdin，或环境变量 SITEDOCK_PASSWORD、"
                             "SITEDOCK_PROXY_PASSWORD");
        // The flags without a value. A flag added to CLI11 below but not here would be reported as
        // unknown.
        if (name == "--help" || name == "-h" || name == "--password-stdin" ||
            name == "--proxy-password-stdin" || name == "--delete" || name == "--dry-run" ||
            name == "--by-content" || name == "--overwrite" || name == "--no-clobber")
            continue;
        if (!TakesValue(name))
            return TranslateWith("未知的选项 %1", {name});
        // Equal sizes mean that there was no "=", so the value is the next word. With "--to=img/"
        // the name has 4 characters and the word 9, and nothing is skipped.
        if (name.size() == arg.size()) {
            if (i + 1 >= argc)
                return TranslateWith("选项 %1 缺少参数", {name});
            ++i; // the value, whatever it looks like
        }
    }
    return {};
}

// What each form of the site command takes; the values themselves are checked
// as for any command.
std::string CheckSiteCommand(const CliOptions& options) {
    // `words` still holds the subcommand as its first element, so the counts below include it:
    // "site remove x" has two.
    if (options.strSite)
        return Translate("--site 不用于 site 命令：要修改的站点写在 site 命令之后");
    const std::vector<std::string>& words = options.arrOperands;
    // Bare "site" gives an empty subcommand, which falls through to the unknown-command message at
    // the end.
    const std::string sub = words.empty() ? std::string() : words.front();
    // Tests whether the options were given, not what they hold: an optional with an empty text
    // still counts.
    const bool bAccountOptions = options.strMemberHost || options.strPublicAddress ||
                                 options.strUser || options.proxy || options.bPasswordStdin ||
                                 options.strProxyUser || options.nTimeout ||
                                 options.bProxyPasswordStdin;
    if (sub == "list" || sub == "remove") {
        if (words.size() != (sub == "list" ? 1u : 2u))
            return TranslateWith(
                "参数个数不对，用法：sitedock-cli %1",
                {sub == "list" ? std::string("site list") : Translate("site remove 名称")});
        if (bAccountOptions)
            return TranslateWith("site %1 不接受账号的选项", {sub});
        return {};
    }
    if (sub == "add") {
        if (words.size() != 2)
            return TranslateWith("参数个数不对，用法：sitedock-cli %1",
                                 {Translate("site add 名称 --member-host 主机 --public-address "
                                            "网址 --user 登录名 --password-stdin [--proxy 代理]")});
        // The proxy options and --timeout stay optional. These four must be given on the line,
        // with the password coming from standard input.
        if (!options.strMemberHost || !options.strPublicAddress || !options.strUser ||
            !options.bPasswordStdin)
            return Translate("site add 需要 --member-host、--public-address、--user 和 "
                             "--password-stdin");
        // --member-host and --public-address were already refused when empty, but --user goes from
        // CLI11 into the options unchecked.
        if (options.strUser->empty())
            return Translate("--user 的登录名不能为空");
        return {};
    }
    return TranslateWith("未知的 site 命令 “%1”：应为 list、add 或 remove", {sub});
}

} // namespace

// Drops leading slashes and makes sure of a closing one; slashes inside stay as they are, so
// "//a//b" gives "a//b/".
std::string NormalizeFolder(const std::string& folder) {
    const size_t first = folder.find_first_not_of('/');
    // npos covers both the empty text and one made of slashes. "Root" is compared before the
    // slashes go, so "/Root" is not the root but the folder "Root/" below it.
    if (folder == "Root" || first == std::string::npos)
        return "Root";
    std::string normal = folder.substr(first);
    // back() has a character to read, because `first` points at one that is not a slash.
    if (normal.back() != '/')
        normal += '/';
    return normal;
}

// For "/a/b/c" the last slash is at 4: the name is "c", and "/a/b" becomes "a/b/". A path ending
// in a slash gives an empty name: "/img/" splits into "img/" and "".
void SplitRemotePath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.rfind('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    folder = NormalizeFolder(slash == std::string::npos ? std::string() : path.substr(0, slash));
}

// Fills `options` step by step and stops at the first error, so they may be half filled unless the
// result is empty. It expects freshly constructed options, since what is not on the line is left
// untouched.
std::string ParseCommandLine(int argc, const char* const* argv, CliOptions& options) {
    if (std::string error = CheckWords(argc, argv); !error.empty())
        return error;

    // A value is taken as given, also one that starts with "-", as the words
    // were checked above; "--" ends the options.
    std::vector<std::string> args;
    // "--" itself is passed on as well, so that CLI11 also stops looking for options there.
    bool bOptionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A value joined here can no longer be mistaken for an option: "--to" "-x" becomes the one
        // word "--to=-x". The step over the value follows the same rule as in CheckWords, so both
        // passes agree on which words are values.
        if (!bOptionsEnded && arg == "--")
            bOptionsEnded = true;
        else if (!bOptionsEnded && TakesValue(arg) && i + 1 < argc)
            arg += std::string("=") + argv[++i];
        args.push_back(std::move(arg));
    }

    CLI::App app;
    // Without a name this removes CLI11's built-in help flag, which would otherwise end the parse
    // with an exception and clash with the -h registered below.
    app.set_help_flag();
    app.allow_extras(false);
    // Values that still need checking land in these locals and reach `options` only once they
    // pass. --user, --proxy-user and --site are bound directly.
    std::optional<std::string> memberHost, publicAddress, proxyText, timeoutText, maxDeleteText;
    std::vector<std::string> to, in, words;
    app.add_flag("-h,--help", options.bHelp);
    app.add_flag("--password-stdin", options.bPasswordStdin);
    app.add_flag("--proxy-password-stdin", options.bProxyPasswordStdin);
    app.add_flag("--delete", options.bDelete);
    app.add_flag("--dry-run", options.bDryRun);
    app.add_flag("--by-content", options.bByContent);
    app.add_flag("--overwrite", options.bOverwrite);
    app.add_flag("--no-clobber", options.bNoClobber);
    // With TakeLast a repeated option is no error: the last value wins.
    app.add_option("--member-host", memberHost)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--public-address", publicAddress)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--user", options.strUser)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--proxy", proxyText)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--proxy-user", options.strProxyUser)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--timeout", timeoutText)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--max-delete", maxDeleteText)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("--site", options.strSite)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // A vector option would by default also swallow the words after its value, so "--to img/
    // a.htm" would lose its operand. The vectors keep repeated uses, which lets the check below
    // count them.
    app.add_option("--to", to)->allow_extra_args(false);
    app.add_option("--in", in)->allow_extra_args(false);
    // A name without dashes makes this the positional list: the command first, then its operands.
    app.add_option("words", words);
    std::reverse(args.begin(), args.end()); // CLI11 takes its vector last word first
    try {
        app.parse(args);
    } catch (const CLI::ParseError& e) {
        return TranslateWith("命令行无法解析：%1", {e.what()});
    }

    // The split is only a check; the text is stored as given, including its port.
    if (memberHost) {
        std::string host;
        unsigned port = 0;
        if (!SplitHostPort(*memberHost, host, port, false))
            return TranslateWith("--member-host 的值 “%1” 不对：应为 主机 或 主机:端口",
                                 {*memberHost});
        options.strMemberHost = memberHost;
    }
    if (publicAddress) {
        std::string value = *publicAddress;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        const bool bWeb = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
        if (!bWeb || HasControlOrBlank(value) || value.find("://") + 3 >= value.size())
            return TranslateWith("--public-address 的值 “%1” 不对：应为以 http:// 开头的地址",
                                 {value});
        // Fetch appends "/" and the login name to this address, so a closing slash would be
        // doubled. The loop ends before the text is empty, as it starts with "http".
        while (value.back() == '/')
            value.pop_back();
        options.strPublicAddress = value;
    }
    if (proxyText) {
        CliProxy proxy;
        if (std::string error = ParseProxy(*proxyText, proxy); !error.empty())
            return error;
        options.proxy = proxy;
    }
    if (timeoutText) {
        unsigned long seconds = 0;
        if (!ParseUnsigned(*timeoutText, 86400, seconds) || seconds == 0)
            return TranslateWith("--timeout 的值 “%1” 不对：应为 1 到 86400 之间的秒数",
                                 {*timeoutText});
        options.nTimeout = int(seconds);
    }
    // 0 is a valid limit and differs from leaving the option out, which keeps nMaxDelete unset.
    // The upper bound keeps the cast to a 32-bit int exact.
    if (maxDeleteText) {
        unsigned long count = 0;
        if (!ParseUnsigned(*maxDeleteText, 1000000000, count))
            return TranslateWith("--max-delete 的值 “%1” 不对：应为 0 或更大的整数",
                                 {*maxDeleteText});
        options.nMaxDelete = int(count);
    }
    // Counts both options together, so "--to a --to b" and "--to a --in b" are both refused.
    if (to.size() + in.size() > 1)
        return Translate("文件夹只能给一次");
    // Kept because strFolder no longer tells which option set it, while the command table below
    // accepts just one of the two.
    std::string folderOption; // "--to" or "--in", as given
    if (!to.empty()) {
        options.strFolder = to.front();
        folderOption = "--to";
    } else if (!in.empty()) {
        options.strFolder = in.front();
        folderOption = "--in";
    }

    // Help needs no command, so this comes before the command checks. Bad words and bad values
    // have been reported by then, even with --help.
    if (options.bHelp)
        return {};
    if (words.empty())
        return Translate(
            "缺少命令（ls、folders、put、rm、mv、fetch、sync、mirror、get、check 或 site）");
    options.strCommand = words.front();
    options.arrOperands.assign(words.begin() + 1, words.end());

    // The operand counts are inclusive and leave out the command word. TR_NOOP texts are
    // translated when a usage message is built, not here.
    static const struct {
        const char* name;
        size_t nMin, nMax;
        const char* allowedFolderOption; // the one folder option the command takes, or null
        const char* usage;
    } kCommands[] = {
        {"ls", 0, 1, nullptr, TR_NOOP("ls [文件夹]")},
        {"folders", 0, 0, nullptr, "folders"},
        {"put", 1, SIZE_MAX, "--to", TR_NOOP("put 文件... [--to 文件夹] [--no-clobber]")},
        {"rm", 1, SIZE_MAX, "--in", TR_NOOP("rm 名称... [--in 文件夹]")},
        {"mv", 2, 2, nullptr, TR_NOOP("mv 原路径 新路径")},
        {"fetch", 1, 1, nullptr, TR_NOOP("fetch 网址")},
        {"sync", 1, 1, "--to",
         TR_NOOP("sync 本地文件夹 [--to 文件夹] [--delete] [--max-delete 个数] [--dry-run] "
                 "[--by-content]")},
        {"mirror", 1, 1, nullptr, TR_NOOP("mirror 目标文件夹 [--dry-run] [--overwrite]")},
        {"get", 1, SIZE_MAX, "--to", TR_NOOP("get 网站路径... [--to 本地文件夹] [--overwrite]")},
        {"check", 1, 1, "--to", TR_NOOP("check 本地文件夹 [--to 文件夹]")},
        {"site", 1, 2, nullptr, TR_NOOP("site list | site add 名称 ... | site remove 名称")},
    };
    // Runs before the table so that errors can name the subcommand. The table row still applies
    // afterwards and refuses --to and --in.
    if (options.strCommand == "site") {
        if (std::string error = CheckSiteCommand(options); !error.empty())
            return error;
    }
    // nMaxDelete is tested for being set, so "--max-delete 0" counts too. These option checks come
    // before the table, so an unknown command with --delete gets this message first.
    if ((options.bDelete || options.bByContent || options.nMaxDelete) &&
        options.strCommand != "sync")
        return Translate("--delete、--max-delete 和 --by-content 只用于 sync 命令");
    if (options.bNoClobber && options.strCommand != "put")
        return Translate("--no-clobber 只用于 put 命令");
    if (options.bOverwrite && options.strCommand != "mirror" && options.strCommand != "get")
        return Translate("--overwrite 只用于 mirror 和 get 命令");
    if (options.bDryRun && options.strCommand != "sync" && options.strCommand != "mirror")
        return Translate("--dry-run 只用于 sync 和 mirror 命令");
    for (const auto& c : kCommands) {
        if (options.strCommand != c.name)
            continue;
        const size_t n = options.arrOperands.size();
        if (n < c.nMin || n > c.nMax)
            return TranslateWith("参数个数不对，用法：sitedock-cli %1", {Translate(c.usage)});
        // Refuses a folder option where the command takes none, and the wrong one where it takes
        // the other: "rm a.htm --to img/" has "--to" where the row allows "--in".
        if (options.strFolder && (!c.allowedFolderOption || folderOption != c.allowedFolderOption))
            return TranslateWith("命令 %1 不接受选项 %2", {options.strCommand, folderOption});
        return {};
    }
    return TranslateWith("未知的命令 %1", {options.strCommand});
}

// Changes the operand only when it returns Trailing.
QuoteSlip TakeQuoteSlip(std::string& operand) {
    const size_t quote = operand.find('"');
    if (quote == std::string::npos)
        return QuoteSlip::None;
    // `quote` is the first one, so if it is also the last character there is no other. In `a" b`
    // it is at 1 and the size is 4, which gives Inside.
    if (quote + 1 != operand.size())
        return QuoteSlip::Inside;
    operand.pop_back();
    return QuoteSlip::Trailing;
}

// %1 in the text is the place of the settings and %2 that of the records; %2 appears more than
// once. The raw literal ends at the first closing parenthesis followed by a double quote, so the
// help text must not contain that pair.
std::string HelpText() {
#ifdef _WIN32
    const std::string settings = "HKEY_CURRENT_USER\\Software\\Sitedock";
    const std::string records = "%LOCALAPPDATA%\\Sitedock\\";
#else
    const std::string settings = "$XDG_CONFIG_HOME/Sitedock/Sitedock.conf";
    const std::string records = "$XDG_STATE_HOME/Sitedock/";
#endif
    return TranslateWith(R"(用法：sitedock-cli [选项] 命令 [参数]

在命令行上管理 Freewebs 个人网站：登录会员页面，列出、上传、删除和移动文件。
设置（登录名、密码、代理、服务地址）默认取自程序保存的设置
（%1），下面的选项只对这一次运行有效。

命令（除了不带 --to 的 check，每个命令都先登录）：
  ls [文件夹]              列出文件夹，每行一个项目：名称（UTF-8）、TAB、大小
                           （输出是终端时，名称中的控制字符和 \ 按 ls -b 的方式
                           转义显示，例如 \033；否则原样输出）
  folders                  列出网站的文件夹：Root 和根下的各个文件夹
  put 文件... [--to 文件夹] [--no-clobber]
                           上传文件（标准错误输出是终端时显示进度条），
                           最后重新列出文件夹，确认每个文件都已到达；
                           文件夹中已有的同名文件被替换，--no-clobber 时
                           不上传这个文件（退出状态 1）
  rm 名称... [--in 文件夹] 删除文件夹中的项目，最后重新列出文件夹确认
  mv 原路径 新路径         重命名或移动（路径从根开始，以 / 开头，
                           例如 /a.htm /img/a.htm；新路径以 / 结尾时保留原名称），
                           最后列出目标文件夹确认
  sync 本地文件夹 [--to 文件夹] [--delete] [--max-delete 个数] [--dry-run] [--by-content]
                           比较本地文件夹（及其子文件夹）与网站上的文件夹，
                           列出计划（每个动作一行，最后一行是汇总）并执行：
                           上传新的和改过的文件，--delete 时删除只在网站上的
                           文件；--max-delete 要删除的文件多于这个个数时一个
                           也不删除；--dry-run 只列出计划；--by-content 通过公开
                           地址读回大小相同又没有上传记录的文件，按内容比较。
                           只有本地文件夹完整读取、确实没有这个文件时才删除：
                           有文件夹读不了或文件无法比较时这次不删除任何文件；
                           本地文件夹中没有文件时什么也不做。编辑器、系统和版本
                           控制的文件（*~、.*.swp、#*#、.DS_Store、Thumbs.db、
                           desktop.ini（后两个不分大小写）、.git/、.svn/）和本地
                           文件夹中 .sitedockignore 列出的（.gitignore 的写法）
                           不上传也不删除；隐藏文件和以“.”开头的文件在两种系统
                           上都只按这些规则处理。
                           上传记录在 %2 中
  mirror 目标文件夹 [--dry-run] [--overwrite]
                           经公开地址把整个网站读回到本地文件夹（备份），
                           已经相同的文件不改动。只替换 mirror 自己写下、之后
                           没有改过的文件；本地改过的或原有的不同文件保留不动，
                           算作冲突（退出状态 1），--overwrite 时用网站上的版本
                           替换它们；--dry-run 只列出会做什么，不改动任何文件。
                           读到的内容不完整或不符合列出的大小时不保存。
                           镜像记录在 %2 中
  get 网站路径... [--to 本地文件夹] [--overwrite]
                           经公开地址把网站上的文件或文件夹（路径从根开始，
                           例如 /a.htm /img/）读到本地文件夹（默认当前文件夹），
                           各按自己的名称保存，文件夹连同其下的一切；规则同
                           mirror：读到的内容不完整或不符合列出的大小时不保存，
                           不经由链接写入，不写到本地文件夹之外；本地已有的
                           不同文件保留不动，算作冲突（退出状态 1），
                           --overwrite 时用网站上的版本替换它们
  check 本地文件夹 [--to 文件夹]
                           发布前检查本地文件夹中的网页和样式表：指向不存在的
                           文件的链接（href、src、srcset、CSS 的 url() 和
                           @import）、找不到的 #锚点、大小写不符的链接、指向
                           本机磁盘的链接（file:、C:\、本地文件夹的绝对路径）、
                           网站不能保存的文件名、没有转义的空格等字符、与
                           <meta charset> 不符的编码、指向自己公开网站上不会
                           发布的文件的地址。每个问题一行：文件:行、类型、
                           链接、说明。不给 --to 时不登录，只看本地文件夹；
                           给了 --to 时登录并列出网站上的这个文件夹，已在网站
                           上的文件也算存在。有问题时退出状态 1。
                           sync 会说出发现了几个问题
  fetch 网址               经配置的连接发送一个 GET：状态行和头部写到标准错误，
                           内容写到标准输出；以 / 开头的网址指公开网站上的文件
                           （公开网站地址/登录名/路径）。内容和程序里一样按文本
                           读取：一块数据中零字节之后的部分不会输出
  site list                列出保存的站点：名称、TAB、会员主机、TAB、公开地址、
                           TAB、登录名；第一个是程序“参数设置”中的账号
  site add 名称 --member-host 主机 --public-address 网址 --user 登录名
           --password-stdin [--proxy 代理] [--proxy-user 名称] [--timeout 秒]
                           保存一个新站点，密码保存在系统的密钥服务中，
                           从不写进设置文件
  site remove 名称         删除一个站点和它保存的密码（第一个站点不能删除）
                           sitedock-cli 只读程序保存的设置，只有 site add 和
                           site remove 会写入设置

文件夹为 Root（根，默认）或根下的路径，以 / 结尾（缺少时自动补上），例如 img/。
命令行上的名称是 UTF-8，发送时转换成服务使用的编码（GB18030）。

选项：
  --member-host 主机[:端口]  服务的会员页面所在的主机
  --public-address 网址      公开网站的地址，例如 http://www.freewebs.com
  --user 名称                登录名
  --password-stdin           从标准输入的第一行读登录密码
  --proxy-password-stdin     从标准输入的下一行读代理密码
  --proxy 代理               none、http://主机:端口、socks4://主机:端口 或
                             socks5://主机:端口
  --proxy-user 名称          代理的用户名
  --timeout 秒               每次发送和接收最多等待的秒数（默认取站点的设置，30）
  --site 名称                使用保存的这个站点（不给时使用第一个站点）；
                             它的上传和镜像记录与其他站点的分开保存
  -h, --help                 显示这段说明
  --                         之后的参数都不是选项（例如以 - 开头的文件名）

密码永远不写在命令行上。除了 --password-stdin 和 --proxy-password-stdin，
也可以用环境变量 SITEDOCK_PASSWORD 和 SITEDOCK_PROXY_PASSWORD。
用 --user 给出另一个登录名时，必须同时提供它的密码。

退出状态：0 全部成功；1 有操作失败或结果未知（错误信息说明了原因）；2 用法错误；
130 被 Ctrl+C（或 SIGTERM）中断：正在进行的请求已中止，之后什么也不发送，并说明哪些结果未知。
)",
                         {settings, records});
}
