; Kolvex installer: the two programs and their message catalogs in Program Files, a
; Start-menu folder, an uninstaller. Japanese first, English as the second language.
; Built by scripts/package-windows with makensis:
;   makensis -DVERSION=x.y.z -DARCH=win32|win64 -DFILES=<staged folder> -DICON=<kolvex.ico>
;            -DOUTFILE=<setup.exe> kolvex.nsi
; The staged folder holds kolvex.exe, kolvex-cli.exe, locale\, README-Windows.txt and licenses\.
Unicode true
!include "MUI2.nsh"
!include "LogicLib.nsh"

!if ${ARCH} == "win64"
  Target amd64-unicode
  !define PROGRAMS "$PROGRAMFILES64"
  ; The 64-bit test build has an uninstall entry of its own, beside the 32-bit program's.
  !define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kolvex (64-bit)"
  !define DISPLAY_NAME "Kolvex (64-bit)"
!else
  Target x86-unicode
  !define PROGRAMS "$PROGRAMFILES32"
  !define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kolvex"
  !define DISPLAY_NAME "Kolvex"
!endif

Name "${DISPLAY_NAME} ${VERSION}"
; Our own line at the foot of every page, in place of NSIS's name and version.
BrandingText "Kolvex ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS}\Kolvex"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

; The last page says where the maker's RUVLib.dll goes and offers to start Kolvex, to
; open that folder (both ticked) and to show the README (a box of our own below them).
!define MUI_FINISHPAGE_TITLE "$(FinishTitle)"
!define MUI_FINISHPAGE_TEXT "$(FinishText)"
; Room for the whole text above the boxes.
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "$(FinishStart)"
!define MUI_FINISHPAGE_RUN_FUNCTION StartKolvex
!define MUI_FINISHPAGE_SHOWREADME
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(FinishOpenFolder)"
!define MUI_FINISHPAGE_SHOWREADME_FUNCTION OpenInstallFolder

; The uninstaller says first that the maker's RUVLib.dll stays where the owner put it; its
; folder label is short, as the page's field leaves it little room in Japanese.
!define MUI_UNCONFIRMPAGE_TEXT_TOP "$(UnConfirmText)"
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "$(UnConfirmFolder)"
; The uninstall button's label in full-width katakana needs a wider button.
!define MUI_CUSTOMFUNCTION_UNGUIINIT un.WidenUninstallButton

; The folder page in our own words: one word for folder (フォルダー) throughout.
!define MUI_PAGE_HEADER_SUBTEXT "$(DirSubtitle)"
!define MUI_DIRECTORYPAGE_TEXT_TOP "$(DirTop)"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "$(DirDestination)"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; (A page's own functions are named right before it: the next page takes them.)
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FinishShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FinishLeave
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_HEADER_SUBTEXT "$(UnConfirmSubtitle)"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

; Short enough for one line of the page's title.
LangString FinishTitle ${LANG_JAPANESE} "Kolvex をインストールしました"
LangString FinishTitle ${LANG_ENGLISH} "Kolvex is installed"
LangString FinishText ${LANG_JAPANESE} "録画機メーカーが提供する RUVLib.dll を、次のフォルダーの kolvex.exe の隣に置いてください:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nKolvex は RUVLib.dll をこのフォルダーと Windows のシステムフォルダーからだけ読み込みます。"
LangString FinishText ${LANG_ENGLISH} "Put the recorder maker's RUVLib.dll beside kolvex.exe, in this folder:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nKolvex loads RUVLib.dll only from this folder and from Windows' system folder."
LangString FinishStart ${LANG_JAPANESE} "Kolvex を起動する"
LangString FinishStart ${LANG_ENGLISH} "Start Kolvex"
LangString FinishOpenFolder ${LANG_JAPANESE} "このフォルダーを開く"
LangString FinishOpenFolder ${LANG_ENGLISH} "Open this folder"
LangString FinishReadme ${LANG_JAPANESE} "README-Windows.txt を表示する"
LangString FinishReadme ${LANG_ENGLISH} "Show README-Windows.txt"
LangString DirSubtitle ${LANG_JAPANESE} "Kolvex をインストールするフォルダーを選んでください。"
LangString DirSubtitle ${LANG_ENGLISH} "Choose the folder to install Kolvex in."
LangString DirTop ${LANG_JAPANESE} "Kolvex を次のフォルダーにインストールします。別のフォルダーにするには「参照」で選んでください。「インストール」で始まります。"
LangString DirTop ${LANG_ENGLISH} "Kolvex will be installed in the folder below. To choose another folder, click Browse. Click Install to start."
LangString DirDestination ${LANG_JAPANESE} "インストール先のフォルダー"
LangString DirDestination ${LANG_ENGLISH} "Destination folder"
LangString ^DirBrowseText ${LANG_JAPANESE} "インストールするフォルダーを選んでください:"
; The button's label without its access key, which the button's width leaves no room for.
LangString ^InstallBtn ${LANG_JAPANESE} "インストール"
; The Start-menu entries, in the language the installer speaks.
LangString MenuReadme ${LANG_JAPANESE} "お読みください (README)"
LangString MenuReadme ${LANG_ENGLISH} "README"
LangString MenuUninstall ${LANG_JAPANESE} "Kolvex のアンインストール"
LangString MenuUninstall ${LANG_ENGLISH} "Uninstall Kolvex"
; The language file's button reads in half-width katakana; full width, as everywhere else.
LangString ^UninstallBtn ${LANG_JAPANESE} "アンインストール"
LangString UnConfirmText ${LANG_JAPANESE} "Kolvex をこのフォルダーから削除します。録画機メーカーの RUVLib.dll は削除せず、置いた場所に残します。"
LangString UnConfirmText ${LANG_ENGLISH} "Kolvex will be removed from this folder. The recorder maker's RUVLib.dll is not removed: it stays where you put it."
LangString UnConfirmSubtitle ${LANG_JAPANESE} "Kolvex をこのコンピューターから削除します。"
LangString UnConfirmSubtitle ${LANG_ENGLISH} "Remove Kolvex from your computer."
; The details lines in the same word for folder.
LangString ^CreateFolder ${LANG_JAPANESE} "フォルダー作成:"
LangString ^OutputFolder ${LANG_JAPANESE} "出力先フォルダー:"
LangString ^RemoveFolder ${LANG_JAPANESE} "フォルダー削除:"
LangString UnConfirmFolder ${LANG_JAPANESE} "フォルダー:"
LangString UnConfirmFolder ${LANG_ENGLISH} "Folder:"
LangString UnKeptLibrary ${LANG_JAPANESE} "RUVLib.dll を残したため、フォルダー $INSTDIR は削除していません。"
LangString UnKeptLibrary ${LANG_ENGLISH} "RUVLib.dll was kept, so the folder $INSTDIR was not removed."
LangString UnAskChoices ${LANG_JAPANESE} "「書き出し...」で選んだ設定（形式、カメラ、書き出し先のフォルダーなど）も削除しますか？$\r$\n$\r$\n書き出した映像のファイルは削除しません。"
LangString UnAskChoices ${LANG_ENGLISH} "Also remove the choices saved in the $\"Export...$\" dialog (format, cameras, the folder to export into, ...)?$\r$\n$\r$\nThe exported files are not removed."
LangString UnRemovedChoices ${LANG_JAPANESE} "保存した書き出しの設定を削除しました。"
LangString UnRemovedChoices ${LANG_ENGLISH} "The saved export choices were removed."

; Japanese where Windows' interface language is Japanese, or where programs without
; Unicode read Japanese (the system locale's code page is 932, as the maker's tool
; needs); English elsewhere. The installer and the uninstaller choose alike.
!macro ChooseLanguage
  System::Call 'kernel32::GetUserDefaultUILanguage() i .r0'
  IntOp $0 $0 & 0x3FF
  System::Call 'kernel32::GetACP() i .r1'
  ${If} $0 = 0x11
  ${OrIf} $1 = 932
    StrCpy $LANGUAGE ${LANG_JAPANESE}
  ${Else}
    StrCpy $LANGUAGE ${LANG_ENGLISH}
  ${EndIf}
!macroend

Function .onInit
  !if ${ARCH} == "win64"
    SetRegView 64
  !endif
  !insertmacro ChooseLanguage
FunctionEnd

; The uninstaller speaks the language the installer spoke.
Function un.onInit
  !if ${ARCH} == "win64"
    SetRegView 64
  !endif
  !insertmacro ChooseLanguage
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "Language"
  ${If} $0 = ${LANG_JAPANESE}
  ${OrIf} $0 = ${LANG_ENGLISH}
    StrCpy $LANGUAGE $0
  ${EndIf}
FunctionEnd

; The button grows to the left by half its width, and the back button moves along.
Function un.WidenUninstallButton
  GetDlgItem $0 $HWNDPARENT 1
  GetDlgItem $1 $HWNDPARENT 3
  System::Call "*(i, i, i, i) p .r2"
  System::Call "user32::GetWindowRect(p r0, p r2)"
  System::Call "user32::MapWindowPoints(p 0, p $HWNDPARENT, p r2, i 2)"
  System::Call "*$2(i .r3, i .r4, i .r5, i .r6)"
  IntOp $5 $5 - $3
  IntOp $6 $6 - $4
  IntOp $7 $5 / 2
  IntOp $3 $3 - $7
  IntOp $5 $5 + $7
  ; SWP_NOZORDER | SWP_NOACTIVATE
  System::Call "user32::SetWindowPos(p r0, p 0, i r3, i r4, i r5, i r6, i 0x14)"
  System::Call "user32::GetWindowRect(p r1, p r2)"
  System::Call "user32::MapWindowPoints(p 0, p $HWNDPARENT, p r2, i 2)"
  System::Call "*$2(i .r3, i .r4)"
  IntOp $3 $3 - $7
  ; and SWP_NOSIZE
  System::Call "user32::SetWindowPos(p r1, p 0, i r3, i r4, i 0, i 0, i 0x15)"
  System::Free $2
FunctionEnd

Function OpenInstallFolder
  ExecShell "open" "$INSTDIR"
FunctionEnd

; Started in its own folder, as its Start-menu shortcut starts it.
Function StartKolvex
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\kolvex.exe"'
FunctionEnd

; The README box, under the page's own two (which MUI places 20 units apart).
Var FinishReadmeBox
Function FinishShow
  ${NSD_CreateCheckbox} 120u 150u 195u 10u "$(FinishReadme)"
  Pop $FinishReadmeBox
  SetCtlColors $FinishReadmeBox "${MUI_TEXTCOLOR}" "${MUI_BGCOLOR}"
FunctionEnd

Function FinishLeave
  ${NSD_GetState} $FinishReadmeBox $0
  ${If} $0 = ${BST_CHECKED}
    ExecShell "open" "$INSTDIR\README-Windows.txt"
  ${EndIf}
FunctionEnd

Section "Kolvex"
  SetOutPath "$INSTDIR"
  File "${FILES}\kolvex.exe"
  File "${FILES}\kolvex-cli.exe"
  File "${FILES}\README-Windows.txt"
  SetOutPath "$INSTDIR\locale"
  File /r "${FILES}\locale\*"
  SetOutPath "$INSTDIR\licenses"
  File "${FILES}\licenses\*.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Shortcuts start in the install folder: a shortcut's working folder is the current
  ; output path when it is made.
  SetOutPath "$INSTDIR"
  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Kolvex"
  CreateShortcut "$SMPROGRAMS\Kolvex\Kolvex.lnk" "$INSTDIR\kolvex.exe"
  CreateShortcut "$SMPROGRAMS\Kolvex\$(MenuReadme).lnk" "$INSTDIR\README-Windows.txt"
  CreateShortcut "$SMPROGRAMS\Kolvex\$(MenuUninstall).lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kolvex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kolvex.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "Language" $LANGUAGE
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The maker's RUVLib.dll, which the user put here, is left in place.
  Delete "$INSTDIR\kolvex.exe"
  Delete "$INSTDIR\kolvex-cli.exe"
  Delete "$INSTDIR\README-Windows.txt"
  RMDir /r "$INSTDIR\locale"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\RUVLib.dll"
    DetailPrint "$(UnKeptLibrary)"
  ${EndIf}
  ; The portable zip's demo runs from a folder of the user's own; it goes too.
  SetShellVarContext current
  RMDir /r "$LOCALAPPDATA\Kolvex\demo"
  RMDir "$LOCALAPPDATA\Kolvex"
  ; The export dialog's saved choices (wxWidgets keeps them under the program's name),
  ; only when the user agrees; a silent uninstall keeps them.
  ; An empty key (or none) holds nothing to ask about.
  EnumRegKey $0 HKCU "Software\Kolvex" 0
  EnumRegValue $1 HKCU "Software\Kolvex" 0
  ${If} "$0$1" == ""
    DeleteRegKey /ifempty HKCU "Software\Kolvex"
  ${ElseIf} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION "$(UnAskChoices)" /SD IDNO IDYES`
    DeleteRegKey HKCU "Software\Kolvex"
    DetailPrint "$(UnRemovedChoices)"
  ${EndIf}
  SetShellVarContext all
  ; The entries in either language, whichever the installer spoke.
  Delete "$SMPROGRAMS\Kolvex\Kolvex.lnk"
  Delete "$SMPROGRAMS\Kolvex\README.lnk"
  Delete "$SMPROGRAMS\Kolvex\Uninstall Kolvex.lnk"
  Delete "$SMPROGRAMS\Kolvex\お読みください (README).lnk"
  Delete "$SMPROGRAMS\Kolvex\Kolvex のアンインストール.lnk"
  RMDir "$SMPROGRAMS\Kolvex"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
