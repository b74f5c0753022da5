// Loaded into the program under test by window_probe.exe (a message hook):
// Wine keeps a menu inside the process that made it, so the menu bar's titles
// are read here, with GetMenu and GetMenuStringW on the window's own thread,
// and sent back to the probe's window with WM_COPYDATA. Files are dropped from
// here too: an OLE drop target only takes calls on the thread that owns it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The rest need windows.h first.
#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The files of one drop, as the shell hands them over: a DROPFILES block.
class CDroppedFiles final : public IDataObject {
public:
    explicit CDroppedFiles(std::wstring paths) : m_paths(std::move(paths)) {}
    virtual ~CDroppedFiles() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDataObject) {
            *ppv = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nRefs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --m_nRefs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* pFormat, STGMEDIUM* pMedium) override {
        if (QueryGetData(pFormat) != S_OK)
            return DV_E_FORMATETC;
        // The paths, each ended by a nul, and one nul more.
        const size_t nBytes = sizeof(DROPFILES) + (m_paths.size() + 1) * sizeof(wchar_t);
        HGLOBAL hGlobal = ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, nBytes);
        if (!hGlobal)
            return E_OUTOFMEMORY;
        auto* pDrop = static_cast<DROPFILES*>(::GlobalLock(hGlobal));
        pDrop->pFiles = sizeof(DROPFILES);
        pDrop->fWide = TRUE;
        std::memcpy(reinterpret_cast<char*>(pDrop) + sizeof(DROPFILES), m_paths.data(),
                    m_paths.size() * sizeof(wchar_t));
        ::GlobalUnlock(hGlobal);
        pMedium->tymed = TYMED_HGLOBAL;
        pMedium->hGlobal = hGlobal;
        pMedium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* pFormat) override {
        return pFormat && pFormat->cfFormat == CF_HDROP && (pFormat->tymed & TYMED_HGLOBAL)
                   ? S_OK
                   : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* pOut) override {
        pOut->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD nDirection, IEnumFORMATETC** ppEnum) override {
        if (nDirection != DATADIR_GET)
            return E_NOTIMPL;
        FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return ::SHCreateStdEnumFmtEtc(1, &format, ppEnum);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

private:
    std::wstring m_paths;
    ULONG m_nRefs = 1;
};

HWND FindChild(HWND hParent, int nId) {
    struct Child {
        int nId;
        HWND hFound = nullptr;
    } child{nId};
    ::EnumChildWindows(
        hParent,
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            auto& child = *reinterpret_cast<Child*>(lParam);
            if (::GetDlgCtrlID(hWnd) != child.nId)
                return TRUE;
            child.hFound = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&child));
    return child.hFound;
}

// The drop target registered on the window or one inside it.
IDropTarget* DropTargetIn(HWND hWnd, HWND* phTarget) {
    constexpr const wchar_t* kProperty = L"OleDropTargetInterface";
    if (auto* pTarget = static_cast<IDropTarget*>(::GetPropW(hWnd, kProperty))) {
        *phTarget = hWnd;
        return pTarget;
    }
    struct Found {
        HWND hWnd = nullptr;
    } found;
    ::EnumChildWindows(
        hWnd,
        [](HWND hChild, LPARAM lParam) -> BOOL {
            if (!::GetPropW(hChild, L"OleDropTargetInterface"))
                return TRUE;
            reinterpret_cast<Found*>(lParam)->hWnd = hChild;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    *phTarget = found.hWnd;
    return found.hWnd ? static_cast<IDropTarget*>(::GetPropW(found.hWnd, kProperty)) : nullptr;
}

// Drops the files on the control of that id, the way the shell does after a
// drag: enter, over, drop, in the middle of the control. An empty text, or
// why not.
std::wstring DropFiles(HWND hMain, int nControl, const std::wstring& paths) {
    HWND hControl = FindChild(hMain, nControl);
    if (!hControl)
        return L"no control " + std::to_wstring(nControl) + L" in the window";
    HWND hTarget = nullptr;
    IDropTarget* pTarget = DropTargetIn(hControl, &hTarget);
    if (!pTarget)
        return L"control " + std::to_wstring(nControl) + L" takes no drops";
    RECT rect{};
    ::GetWindowRect(hTarget, &rect);
    POINTL point{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    auto* pData = new CDroppedFiles(paths);
    DWORD nEffect = DROPEFFECT_COPY;
    std::wstring why;
    if (FAILED(pTarget->DragEnter(pData, MK_LBUTTON, point, &nEffect)) ||
        nEffect == DROPEFFECT_NONE) {
        why = L"the drop target refused the files on entering";
        pTarget->DragLeave();
    } else {
        nEffect = DROPEFFECT_COPY;
        pTarget->DragOver(MK_LBUTTON, point, &nEffect);
        nEffect = DROPEFFECT_COPY;
        if (FAILED(pTarget->Drop(pData, 0, point, &nEffect)) || nEffect == DROPEFFECT_NONE)
            why = L"the drop target refused the drop";
    }
    pData->Release();
    return why;
}

// The status bar's panes, one per line.
std::wstring StatusTexts(HWND hMain) {
    HWND hBar = ::FindWindowExW(hMain, nullptr, L"msctls_statusbar32", nullptr);
    if (!hBar)
        return std::wstring();
    std::wstring texts;
    const int nParts = static_cast<int>(::SendMessageW(hBar, SB_GETPARTS, 0, 0));
    for (int i = 0; i < nParts; ++i) {
        const size_t n = LOWORD(::SendMessageW(hBar, SB_GETTEXTLENGTHW, i, 0));
        std::wstring text(n + 1, L'\0');
        ::SendMessageW(hBar, SB_GETTEXTW, i, reinterpret_cast<LPARAM>(text.data()));
        text.resize(std::wcslen(text.c_str()));
        texts += text + L'\n';
    }
    return texts;
}

void Answer(HWND hTo, HWND hFrom, ULONG_PTR nKind, const std::wstring& text) {
    COPYDATASTRUCT data{};
    data.dwData = nKind;
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(text.data());
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(hTo, WM_COPYDATA, reinterpret_cast<WPARAM>(hFrom),
                          reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeGetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT s_nAsk = ::RegisterWindowMessageW(L"SitedockWindowProbeMenu");
    static const UINT s_nDrop = ::RegisterWindowMessageW(L"SitedockWindowProbeDrop");
    static const UINT s_nCommand = ::RegisterWindowMessageW(L"SitedockWindowProbeCommand");
    static const UINT s_nStatus = ::RegisterWindowMessageW(L"SitedockWindowProbeStatus");
    const MSG* pMessage = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && pMessage &&
        (pMessage->message == s_nCommand || pMessage->message == s_nStatus)) {
        // A command is handled before the status bar is read: what a run
        // shows as it starts is there, and its end cannot have come yet.
        if (pMessage->message == s_nCommand)
            ::SendMessageW(pMessage->hwnd, WM_COMMAND,
                           MAKEWPARAM(static_cast<WORD>(pMessage->lParam), 0), 0);
        Answer(reinterpret_cast<HWND>(pMessage->wParam), pMessage->hwnd, 3,
               StatusTexts(pMessage->hwnd));
    }
    if (code == HC_ACTION && wParam == PM_REMOVE && pMessage && pMessage->message == s_nDrop) {
        // lParam: a global atom holding the control's id, a tab, and the path.
        wchar_t text[MAX_PATH + 16] = {};
        UINT n = ::GlobalGetAtomNameW(static_cast<ATOM>(pMessage->lParam), text, MAX_PATH + 16);
        std::wstring dropRequest(text, n);
        size_t tab = dropRequest.find(L'\t');
        std::wstring why =
            tab == std::wstring::npos
                ? L"no control and path came"
                : DropFiles(pMessage->hwnd,
                            static_cast<int>(std::wcstol(dropRequest.c_str(), nullptr, 10)),
                            dropRequest.substr(tab + 1) + L'\0');
        Answer(reinterpret_cast<HWND>(pMessage->wParam), pMessage->hwnd, 2, why);
    }
    if (code == HC_ACTION && wParam == PM_REMOVE && pMessage && pMessage->message == s_nAsk) {
        // One title per line.
        std::wstring titles;
        HMENU hMenu = ::GetMenu(pMessage->hwnd);
        int nCount = hMenu ? ::GetMenuItemCount(hMenu) : -1;
        for (int i = 0; i < nCount; ++i) {
            wchar_t text[256];
            int n = ::GetMenuStringW(hMenu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            titles.append(text, static_cast<size_t>(n > 0 ? n : 0));
            titles += L'\n';
        }
        COPYDATASTRUCT data{};
        data.dwData = nCount < 0 ? 0 : 1;
        data.cbData = static_cast<DWORD>(titles.size() * sizeof(wchar_t));
        data.lpData = titles.data();
        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(reinterpret_cast<HWND>(pMessage->wParam), WM_COPYDATA,
                              reinterpret_cast<WPARAM>(pMessage->hwnd),
                              reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &result);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
