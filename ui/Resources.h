#pragma once

#include "platform/Translation.h"

#include <wx/defs.h>

// Command and window ids, and the resource texts of the window.

// The toolkit takes menu ids below 0x7FFF only, so the commands are numbered
// from 12771 on, in the order of their classic numbers (32771...).
enum : int {
    ID_REFRESH_DIR = 12771,
    ID_EXECUTE_OPS = 12772,
    ID_ABORT_OP = 12773,
    ID_MARK_DELETE = 12774,
    ID_MOVE_RENAME = 12775,
    ID_CLEAR_UPLOADS = 12776,
    ID_SETTINGS = 12777,
    ID_RETRY_FAILED = 12778,
    ID_COMPARE_FOLDER = 12779,
    ID_KEEP_UP_TO_DATE = 12780,
    ID_UNMARK = 12781,
    ID_OPEN_ADDRESS = 12782,
    ID_COPY_ADDRESS = 12783,
    ID_DOWNLOAD = 12784,
    ID_EDIT_REMOTE = 12785,
    ID_SITES = 12790,
    ID_SYNCED_BROWSING = 12791,
    ID_VIEW_TOOLBAR = 12792,
    ID_VIEW_STATUS_BAR = 12793,
};
// The desktop's own ids, so that the toolkit treats them as Exit and About.
inline constexpr int ID_APP_EXIT = wxID_EXIT;
inline constexpr int ID_APP_ABOUT = wxID_ABOUT;

// Window ids.
enum : int {
    IDW_PANE_FIRST = 1001,
    IDW_SHELL_TREE_BAR = 1000,
    IDW_UPLOAD_BAR = 1002,
    IDC_REMOTE_LIST = 1002,
    IDC_UPLOAD_QUEUE = 1003,
    IDC_FOLDER_BOX = 1004,
    IDC_SITE_CHOICE = 1005,
};

// Prompt strings: the status-bar prompt, then after "\n" the tooltip.
struct CommandPrompt {
    int nId;
    const char* pszText; // UTF-8
};
inline constexpr CommandPrompt kCommandPrompts[] = {
    {ID_REFRESH_DIR, TR_NOOP("连接到Freewebs服务器\n连接到Freewebs")},
    {ID_EXECUTE_OPS, TR_NOOP("执行预定操作\n执行预定操作")},
    {ID_ABORT_OP, TR_NOOP("中止正在进行的操作\n中止操作")},
    {ID_MARK_DELETE, TR_NOOP("将选中项目标记为删除\n标记为删除")},
    {ID_MOVE_RENAME, TR_NOOP("将选中项目标记为移动或重命名\n标记为移动或重命名")},
    {ID_CLEAR_UPLOADS, TR_NOOP("清空你的上传列表")},
    {ID_RETRY_FAILED, TR_NOOP("重新上传上传失败的文件\n重试失败的上传")},
    {ID_SETTINGS, TR_NOOP("设置你的登录名密码和代理服务器\n参数设置")},
    {ID_SITES, TR_NOOP("添加、编辑或删除你的站点\n站点管理")},
    {ID_APP_ABOUT, TR_NOOP("显示程序信息，版本号和版权\n关于")},
    {ID_APP_EXIT, TR_NOOP("退出应用程序；提示保存文档\n退出")},
    {ID_VIEW_TOOLBAR, TR_NOOP("显示或隐藏工具栏\n显隐工具栏")},
    {ID_VIEW_STATUS_BAR, TR_NOOP("显示或隐藏状态栏\n显隐状态栏")},
};

inline constexpr const char* kAppTitle = "Sitedock";
inline constexpr const char* kStatusReady = TR_NOOP("就绪");
inline constexpr const char* kStatusCaps = TR_NOOP("大写");
inline constexpr const char* kStatusNum = TR_NOOP("数字");
inline constexpr const char* kStatusScroll = TR_NOOP("滚动");
inline constexpr const char* kStatusBusy = TR_NOOP("正在操作中...");
inline constexpr const char* kStatusDone = TR_NOOP("操作已完成");

// Profile names of the two docking bars' saved layout.
inline constexpr const char* kFileListBarState = "FileListBarState";
inline constexpr const char* kUploadBarState = "UploadBarState";

// The whole font of the dialogs and the folder box: "宋体" at 9 points.
inline constexpr const char* kDialogFontFace = "宋体";
inline constexpr int kDialogFontPoints = 9;
