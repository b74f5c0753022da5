; The Windows installer: the programs into Program Files, a Start-menu entry,
; an entry in the system's list of installed programs, sitedock-cli on the
; PATH if the user keeps that choice, and an uninstaller that removes all of it. The user's settings in the registry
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
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; The version the build takes from the project (SITEDOCK_VERSION).
!include "${BUILD}\packaging\version.nsh"

; The translations, where the programs look for them: locale\LANG\LC_MESSAGES
; beside them. The build folder lists the languages.
!include "${BUILD}\packaging\catalogs.nsh"
!macro INSTALL_CATALOG LANGUAGE
  SetOutPath "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
  File "${BUILD}\share\locale\${LANGUAGE}\LC_MESSAGES\sitedock.mo"
!macroend
; The toolkit's own texts (OK, Cancel...) in Chinese, the window's language.
!define WXSTD_CATALOG "locale\zh_CN\LC_MESSAGES\wxstd-3.2.mo"
!macro REMOVE_CATALOG LANGUAGE
  Delete "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES\sitedock.mo"
  RMDir "$INSTDIR\locale\${LANGUAGE}\LC_MESSAGES"
  RMDir "$INSTDIR\locale\${LANGUAGE}"
!macroend

Name "Sitedock"
OutFile "${OUTFILE}"
VIProductVersion "${SITEDOCK_VERSION_DOTS}"
VIAddVersionKey /LANG=2052 "ProductName" "Sitedock"
VIAddVersionKey /LANG=2052 "ProductVersion" "${SITEDOCK_VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${SITEDOCK_VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "Sitedock 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "The Sitedock developers"
InstallDir "$PROGRAMFILES64\Sitedock"
; Installing again goes where the last install went, unless the user says otherwise.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
Icon "..\..\res\app.ico"
UninstallIcon "..\..\res\app.ico"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

;PATH_WITHOUT: $R0 = the system PATH without any entry that is $R2;
; $R1 = 1 when the PATH could be read whole, else 0 and it must not be written
; (a value longer than NSIS's strings would come back cut short).
!macro PATH_WITHOUT PREFIX
Function ${PREFIX}PathWithout
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $R0 ""
  StrCpy $R1 0
  ClearErrors
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  IfErrors done
  StrLen $1 $0
  IntOp $3 ${NSIS_MAX_STRLEN} - 2
  IntCmp $1 $3 done 0 done
  StrCpy $R1 1
  StrCpy $2 ""
  StrCpy $3 0
  next_char:
    StrCpy $1 $0 1 $3
    StrCmp $1 "" end_entry
    StrCmp $1 ";" end_entry
    StrCpy $2 "$2$1"
    IntOp $3 $3 + 1
    Goto next_char
  end_entry:
    ; StrCmp is blind to case, as Windows is for paths.
    StrCmp $2 "" skip
    StrCmp $2 $R2 skip
    StrCmp $R0 "" 0 append
    StrCpy $R0 $2
    Goto skip
  append:
    StrCpy $R0 "$R0;$2"
  skip:
    StrCpy $2 ""
    StrCmp $1 "" done
    IntOp $3 $3 + 1
    Goto next_char
  done:
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT ""
!insertmacro PATH_WITHOUT "un."

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Sitedock 需要 64 位的 Windows。"
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Sitedock"
  SectionIn RO
  ; An earlier install in another folder put its own entry on the PATH: that
  ; folder no longer holds the programs this entry would find.
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "PathEntry"
  StrCmp $R2 "" old_path_done
  StrCmp $R2 "$INSTDIR" old_path_done
  Call PathWithout
  StrCmp $R1 1 0 old_path_done
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R0
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "PathEntry"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "AddedToPath"
  old_path_done:
  SetOutPath "$INSTDIR"
  !if /FileExists "${BUILD}\ui\sitedock.exe"
    File "${BUILD}\ui\sitedock.exe"
  !endif
  File "${BUILD}\tools\cli\sitedock-cli.exe"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro SITEDOCK_CATALOGS INSTALL_CATALOG
  SetOutPath "$INSTDIR\locale\zh_CN\LC_MESSAGES"
  File "${BUILD}\share\${WXSTD_CATALOG}"
  ; The shortcuts below start in the folder last set here.
  SetOutPath "$INSTDIR"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Sitedock"
  !if /FileExists "${BUILD}\ui\sitedock.exe"
    CreateShortcut "$SMPROGRAMS\Sitedock\Sitedock.lnk" "$INSTDIR\sitedock.exe"
  !endif
  CreateShortcut "$SMPROGRAMS\Sitedock\卸载 Sitedock.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Sitedock"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${SITEDOCK_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Sitedock"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sitedock-cli.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "把 sitedock-cli 加入 PATH" SecPath
  StrCpy $R2 "$INSTDIR"
  Call PathWithout
  StrCmp $R1 1 +3
    DetailPrint "系统的 PATH 太长或无法读取，没有改动它：请自己把 $INSTDIR 加入 PATH。"
    Goto path_done
  StrCmp $R0 "" 0 +3
    StrCpy $R0 "$INSTDIR"
    Goto +2
  StrCpy $R0 "$R0;$INSTDIR"
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "AddedToPath" 1
  ; The entry as written, for the uninstaller to take out that one alone.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  path_done:
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ; Only the entry this installer put there is taken out again; an install
  ; from before the entry was recorded put $INSTDIR there.
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  StrCmp $0 1 0 path_kept
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "PathEntry"
  StrCmp $R2 "" 0 +2
    StrCpy $R2 "$INSTDIR"
  Call un.PathWithout
  StrCmp $R1 1 0 path_kept
  WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" $R0
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  path_kept:
  SetShellVarContext all
  Delete "$SMPROGRAMS\Sitedock\Sitedock.lnk"
  Delete "$SMPROGRAMS\Sitedock\卸载 Sitedock.lnk"
  RMDir "$SMPROGRAMS\Sitedock"
  Delete "$INSTDIR\sitedock.exe"
  Delete "$INSTDIR\sitedock-cli.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\${WXSTD_CATALOG}"
  !insertmacro SITEDOCK_CATALOGS REMOVE_CATALOG
  RMDir "$INSTDIR\locale\zh_CN\LC_MESSAGES"
  RMDir "$INSTDIR\locale\zh_CN"
  RMDir "$INSTDIR\locale"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
