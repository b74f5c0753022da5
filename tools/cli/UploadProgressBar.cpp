/*
 * Draws an upload's progress on stderr and keeps messages apart from it. A CUploadProgressBar runs
 * a thread that samples the target's counters, has FormatProgressLine build a line and hands it to
 * CConsole, whose lock and open-line flag are shared by messages and progress. The console and the
 * target are held by reference and must outlive the bar.
 */
#include "tools/cli/UploadProgressBar.h"

#include "site/ByteSizeFormat.h"
#include "tools/cli/TerminalText.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// Asked again for each draw, so a resized window takes effect on the next one; 80 stands in when
// there is no terminal to ask.
int TerminalWidth() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return 80;
}

// Columns a UTF-8 text takes: CJK characters take two.
int DisplayWidth(const std::string& text) {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// The end of `text` that fits into `width` columns, marked as cut.
std::string FitTail(const std::string& text, int width) {
    if (DisplayWidth(text) <= width)
        return text;
    // Cuts from the front, because the end of a path holds the file name. Three columns go to the
    // dots: "images/a.htm" in 8 columns becomes "...a.htm".
    size_t start = 0;
    while (start < text.size() && DisplayWidth(text.substr(start)) > width - 3) {
        ++start;
        // Steps over continuation bytes, so that the cut never lands inside a character.
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            ++start;
    }
    return "..." + text.substr(start);
}

} // namespace

void CConsole::Message(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bLineOpen)
        WriteText(stderr, "\r\033[K");
    m_bLineOpen = false;
    PrintText(stderr, "sitedock-cli: %s\n", text.c_str());
    std::fflush(stderr);
}

void CConsole::Progress(const std::string& line) {
    std::lock_guard<std::mutex> hold(m_lock);
    PrintText(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    m_bLineOpen = true;
}

void CConsole::EndProgress() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_bLineOpen)
        WriteText(stderr, "\n");
    m_bLineOpen = false;
    std::fflush(stderr);
}

std::string FormatProgressLine(const std::string& name, int percent, int64_t sent, int64_t total,
                               int width) {
    percent = std::clamp(percent, 0, 100);
    // The count sent can exceed the file's size, since it includes the form's framing. The clamp
    // needs a total that is not negative.
    sent = std::clamp<int64_t>(sent, 0, total);
    char tail[96];
    std::snprintf(tail, sizeof tail, " %3d%%  %s / %s", percent,
                  FormatByteSize(uint64_t(sent)).c_str(), FormatByteSize(uint64_t(total)).c_str());
    const int barWidth = std::clamp(width / 3, 10, 40);
    std::string bar(size_t(barWidth), ' ');
    // Rounds down: 45% of a 26-column bar is 11 '=' with '>' after them. At 0% and 100% there is
    // no '>'.
    const int filled = barWidth * percent / 100;
    std::fill(bar.begin(), bar.begin() + filled, '=');
    if (filled < barWidth && filled > 0)
        bar[size_t(filled)] = '>';
    // The 4 covers the two spaces and the brackets, and the 1 keeps the last column free so that
    // the line does not wrap. With 80 columns, a 26-column bar and a 24-column tail, 25 remain for
    // the name.
    const int nameWidth = width - 1 - barWidth - 4 - int(std::char_traits<char>::length(tail));
    return FitTail(name, std::max(nameWidth, 8)) + "  [" + bar + "]" + tail;
}

CUploadProgressBar::CUploadProgressBar(CConsole& console, const UploadProgressTarget& target,
                                       std::string name, int64_t size)
    : m_console(console), m_target(target), m_strName(std::move(name)), m_nSize(size) {
    if (!m_console.ShowsProgress())
        return;
    m_thread = std::thread([this] {
        std::unique_lock<std::mutex> hold(m_lock);
        // Draws at once, then after each wait. The wait releases the lock, which lets the
        // destructor set the stop flag.
        do
            Draw();
        while (!m_wake.wait_for(hold, std::chrono::milliseconds(100), [this] { return m_bStop; }));
    });
}

CUploadProgressBar::~CUploadProgressBar() {
    if (!m_thread.joinable())
        return;
    {
        // Setting the flag under the lock keeps the notification from falling between the thread's
        // check and its wait.
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Runs after the join, so nothing else touches the last line. It is forced because a message
    // may have cleared the line since, and an unchanged one would be skipped.
    Draw(true);
    m_console.EndProgress();
}

void CUploadProgressBar::Draw(bool bForce) {
    // The counts include the form's framing; the bar shows the file's share of it.
    std::string line = FormatProgressLine(m_strName, m_target.nPercent.load(),
                                          m_target.nBytesSent.load(), m_nSize, TerminalWidth());
    if (bForce || line != m_strLastLine)
        m_console.Progress(line);
    m_strLastLine = std::move(line);
}
