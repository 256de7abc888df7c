; The Windows installer of faxdesk: a per-machine installation into Program
; Files, a Start-menu entry and an uninstaller registered in Add/Remove
; Programs. scripts/package-windows.sh builds it from an installed copy of the
; Windows build (STAGE) and the product file CMake writes (PRODUCT).
;
; A running faxdesk holds its files: the installer and the uninstaller end it
; with haltapp.exe first and wait until its executable can be written again.
; The uninstaller removes only what the installer put there: the files named by
; the list made from the stage folder at build time (FILES, written by
; installed-files.sh), then each of their folders when it is empty. An install
; into a folder that holds anything but an earlier faxdesk goes into a
; "faxdesk" folder inside it, so the program never shares a folder with files
; of a user's own. The user's faxes, address book and settings live in the
; Documents folder and stay.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!ifndef STAGE | PRODUCT | OUTFILE | FILES
  !error "STAGE, PRODUCT, FILES and OUTFILE must be given (see packaging/windows/make-installer.sh)"
!endif
!include "${PRODUCT}"
!include "${FILES}"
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
; A drive's root may be chosen: it holds files of its own, so faxdesk goes into
; a "faxdesk" folder there (ChooseInstallFolder).
AllowRootDirInstall true

!define MUI_ABORTWARNING
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ChooseInstallFolder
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

; Sets $R9 to "yes" when the folder $R8 is missing, empty, or an earlier
; faxdesk installation (its faxdesk.exe and uninstall.exe are there); else "no".
Function FolderTakesFaxdesk
  StrCpy $R9 "yes"
  ${If} ${FileExists} "$R8\faxdesk.exe"
  ${AndIf} ${FileExists} "$R8\uninstall.exe"
    Return
  ${EndIf}
  ClearErrors
  FindFirst $R6 $R7 "$R8\*.*"
  ${DoUntil} ${Errors}
    ${If} $R7 != "."
    ${AndIf} $R7 != ".."
    ${AndIf} $R7 != ""
      StrCpy $R9 "no"
      ${Break}
    ${EndIf}
    FindNext $R6 $R7
  ${Loop}
  FindClose $R6
FunctionEnd

; The folder the files go to: $INSTDIR when it takes faxdesk, else a "faxdesk"
; folder inside it (said once in a box, and in the details). Run when the
; folder page is left and again at the start of the install (a silent install
; has no pages); the second time the folder takes faxdesk and nothing changes.
; When the "faxdesk" folder inside holds other files too, the install is
; refused: on the folder page the user picks another folder.
Function ChooseInstallFolder
  ; A drive's root ("C:\") gives "C:\faxdesk", not "C:\\faxdesk".
  StrCpy $R0 $INSTDIR 1 -1
  ${If} $R0 == "\"
    StrCpy $INSTDIR $INSTDIR -1
  ${EndIf}
  StrCpy $R8 $INSTDIR
  Call FolderTakesFaxdesk
  ${If} $R9 == "yes"
    Return
  ${EndIf}
  StrCpy $R8 "$INSTDIR\faxdesk"
  Call FolderTakesFaxdesk
  ${If} $R9 == "no"
    MessageBox MB_ICONSTOP|MB_OK "$INSTDIR holds files of its own, and so does $R8. faxdesk installs only into an empty folder or over an earlier faxdesk, so that uninstalling it never removes anything else. Choose another folder." /SD IDOK
    Abort
  ${EndIf}
  MessageBox MB_ICONINFORMATION|MB_OK "$INSTDIR holds files of its own. faxdesk will be installed into $R8, so that uninstalling it later removes only its own files." /SD IDOK
  DetailPrint "$INSTDIR holds files of its own: installing into $R8"
  StrCpy $INSTDIR $R8
FunctionEnd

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
  Call ChooseInstallFolder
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
  ; "Send to > Fax" in Explorer: the shell starts faxdesk.exe with the chosen
  ; files, which take the road of "Send a document...". Windows has no Send To
  ; folder for all users, so $SENDTO is the installing user's own.
  CreateShortcut "$SENDTO\Fax.lnk" "$INSTDIR\faxdesk.exe"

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
  Delete "$SENDTO\Fax.lnk"
  ; Only what the installer put there, then each folder when it is empty.
  !insertmacro REMOVE_INSTALLED_FILES
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "$INSTDIR holds files that faxdesk did not install; they were left as they are."
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DetailPrint "Your faxes, address book and settings in your Documents folder were left as they are."
SectionEnd
