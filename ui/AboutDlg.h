#pragma once

#include "SitedockVersion.h"
#include "ui/SitedockDialog.h"

// The program's icon, name and version ("关于 Sitedock").
class CAboutDlg : public CSitedockDialog {
public:
    enum { IDC_ABOUT_OK = 1013 };
    static constexpr const char* kVersionLine = "Sitedock for Freewebs " SITEDOCK_VERSION " ";

    explicit CAboutDlg(wxWindow* pParent);
};
