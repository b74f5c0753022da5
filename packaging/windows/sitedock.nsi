; The Windows installer: the programs into Program Files, a Start-menu entry,
; an entry in the system's list of installed programs, and an uninstaller
; that removes all of it. The user's settings in the registry
; (HKEY_CURRENT_USER\Software\Sitedock) stay: they are the user's data.
; makensis -DBUILD=<Windows build folder> -DOUTFILE=<installer> sitedock.nsi
Unicode true
; A 64-bit installer: the program is 64-bit, and so is the Wine that tests it.
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

!ifndef BUILD
  !error "give -DBUILD=<the Windows build folder>"
!endif
!ifndef OUTFILE
  !define OUTFILE "sitedock-setup.exe"
!endif
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sitedock"

; The translations, where the programs look for them: locale\LANG\LC_MESSAGES
; beside them. The build folder lists the languages.
!include "${BUILD}\packaging\catalogs.nsh"
!macro INSTALL_CATALOG LANGUAGE
  SetOutPath "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
  File "${BUILD}\share\locale\${LANGUAGE}\LC_MESSAGES\sitedock.mo"
!macroend
!macro REMOVE_CATALOG LANGUAGE
  Delete "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES\sitedock.mo"
  RMDir "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
  RMDir "$INSTDIR\locale\${LANGUAGE}"
!macroend

Name "Sitedock"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Sitedock"
RequestExecutionLevel admin
Icon "..\..\res\app.ico"
UninstallIcon "..\..\res\app.ico"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Sitedock 需要 64 位的 Windows。"
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Sitedock"
  SetOutPath "$INSTDIR"
  !if /FileExists "${BUILD}\ui\sitedock.exe"
    File "${BUILD}\ui\sitedock.exe"
  !endif
  File "${BUILD}\tools\cli\sitedock-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro SITEDOCK_CATALOGS INSTALL_CATALOG
  ; The shortcuts below start in the folder last set here.
  SetOutPath "$INSTDIR"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Sitedock"
  !if /FileExists "${BUILD}\ui\sitedock.exe"
    CreateShortcut "$SMPROGRAMS\Sitedock\Sitedock.lnk" "$INSTDIR\sitedock.exe"
  !endif
  CreateShortcut "$SMPROGRAMS\Sitedock\卸载 Sitedock.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sitedock"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "0.1"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Sitedock"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sitedock-cli.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Sitedock\Sitedock.lnk"
  Delete "$SMPROGRAMS\Sitedock\卸载 Sitedock.lnk"
  RMDir "$SMPROGRAMS\Sitedock"
  Delete "$INSTDIR\sitedock.exe"
  Delete "$INSTDIR\sitedock-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  !insertmacro SITEDOCK_CATALOGS REMOVE_CATALOG
  RMDir "$INSTDIR\locale"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
