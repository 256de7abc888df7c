; The Windows installer of faxdesk: a per-machine installation into Program
; Files, a Start-menu entry and an uninstaller registered in Add/Remove
; Programs. scripts/package-windows.sh builds it from an installed copy of the
; Windows build (STAGE) and the product file CMake writes (PRODUCT).
;
; A running faxdesk holds its files: the installer and the uninstaller end it
; with haltapp.exe first and wait until its executable can be written again.
; The uninstaller removes the program's folder only; the user's faxes, address
; book and settings live in the Documents folder and stay.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef STAGE | PRODUCT | OUTFILE
  !error "STAGE, PRODUCT and OUTFILE must be given (see scripts/package-windows.sh)"
!endif
!include "${PRODUCT}"
!include "LogicLib.nsh"
!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\faxdesk"
; How long the program may take to end, in steps of 250 ms.
!define END_WAIT_STEPS 40

Name "faxdesk ${PRODUCT_VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\faxdesk"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "faxdesk ${PRODUCT_VERSION}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "faxdesk will be ended and removed from the folder below. Your faxes, address book and settings in your Documents folder stay where they are."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends a running faxdesk with $HaltApp and waits until the installed
; faxdesk.exe can be opened for writing (a running program's file cannot).
; Sets $EndResult to "ok", "missing" (faxdesk runs and $HaltApp is not there)
; or "timeout".
Var HaltApp
Var EndResult
!macro END_FAXDESK_FUNCTION prefix
Function ${prefix}EndFaxdesk
  StrCpy $R0 0
  ${Do}
    ${IfNot} ${FileExists} "$INSTDIR\faxdesk.exe"
      StrCpy $EndResult "ok"
      ${Break}
    ${EndIf}
    ClearErrors
    FileOpen $R1 "$INSTDIR\faxdesk.exe" a
    ${IfNot} ${Errors}
      FileClose $R1
      StrCpy $EndResult "ok"
      ${Break}
    ${EndIf}
    ${IfNot} ${FileExists} "$HaltApp"
      StrCpy $EndResult "missing"
      ${Break}
    ${EndIf}
    ${If} $R0 >= ${END_WAIT_STEPS}
      StrCpy $EndResult "timeout"
      ${Break}
    ${EndIf}
    ${If} $R0 = 0
      DetailPrint "Ending the running faxdesk"
    ${EndIf}
    ExecWait '"$HaltApp"'
    Sleep 250
    IntOp $R0 $R0 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro END_FAXDESK_FUNCTION ""
!insertmacro END_FAXDESK_FUNCTION "un."

!macro REQUIRE_ADMIN
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 != "admin"
    MessageBox MB_ICONSTOP|MB_OK "faxdesk is installed for every user of this computer, in Program Files: this needs an administrator's rights. Run the setup again as an administrator." /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro REQUIRE_ADMIN
FunctionEnd

Section "faxdesk"
  InitPluginsDir
  ; The installer's own haltapp.exe: it ends a running faxdesk even when the
  ; installed copy is missing or older.
  SetOutPath "$PLUGINSDIR"
  File "${STAGE}\haltapp.exe"
  StrCpy $HaltApp "$PLUGINSDIR\haltapp.exe"
  Call EndFaxdesk
  ${If} $EndResult != "ok"
    MessageBox MB_ICONSTOP|MB_OK "faxdesk is still running and could not be ended. Close it from its icon in the notification area and run the setup again. Nothing was installed." /SD IDOK
    Abort "faxdesk is still running; nothing was installed."
  ${EndIf}

  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${STAGE}\*.*"
  ${If} ${Errors}
    Abort "Some files could not be written to $INSTDIR."
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\faxdesk.lnk" "$INSTDIR\faxdesk.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "faxdesk"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${PRODUCT_VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\faxdesk.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  StrCpy $HaltApp "$INSTDIR\haltapp.exe"
  Call un.EndFaxdesk
  ${If} $EndResult == "missing"
    MessageBox MB_ICONSTOP|MB_OK "faxdesk is running and haltapp.exe, which ends it, is missing from $INSTDIR. Close faxdesk from its icon in the notification area and uninstall again. Nothing was removed." /SD IDOK
    Abort "faxdesk is still running; nothing was removed."
  ${ElseIf} $EndResult == "timeout"
    MessageBox MB_ICONSTOP|MB_OK "faxdesk did not end in time. Close it from its icon in the notification area and uninstall again. Nothing was removed." /SD IDOK
    Abort "faxdesk is still running; nothing was removed."
  ${EndIf}

  Delete "$SMPROGRAMS\faxdesk.lnk"
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DetailPrint "Your faxes, address book and settings in your Documents folder were left as they are."
SectionEnd
