; Kolvex installer: the two programs in Program Files, a Start-menu entry, an uninstaller.
; Built by scripts/package-windows with makensis:
;   makensis -DVERSION=x.y.z -DARCH=win32|win64 -DBIN=<folder of the programs>
;            -DDOCS=<folder of README and licences> -DOUTFILE=<setup.exe> kolvex.nsi
Unicode true
!if ${ARCH} == "win64"
  Target amd64-unicode
  !define PROGRAMS "$PROGRAMFILES64"
!else
  Target x86-unicode
  !define PROGRAMS "$PROGRAMFILES32"
!endif

Name "Kolvex ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "${PROGRAMS}\Kolvex"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kolvex"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Kolvex"
  SetOutPath "$INSTDIR"
  File "${BIN}\kolvex.exe"
  File "${BIN}\kolvex-cli.exe"
  File "${DOCS}\README-Windows.txt"
  SetOutPath "$INSTDIR\licenses"
  File "${DOCS}\licenses\*.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateDirectory "$SMPROGRAMS\Kolvex"
  CreateShortcut "$SMPROGRAMS\Kolvex\Kolvex.lnk" "$INSTDIR\kolvex.exe"
  CreateShortcut "$SMPROGRAMS\Kolvex\README.lnk" "$INSTDIR\README-Windows.txt"
  CreateShortcut "$SMPROGRAMS\Kolvex\Uninstall Kolvex.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Kolvex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Kolvex"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kolvex.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The maker's RUVLib.dll, which the user put here, is left in place.
  Delete "$INSTDIR\kolvex.exe"
  Delete "$INSTDIR\kolvex-cli.exe"
  Delete "$INSTDIR\README-Windows.txt"
  RMDir /r "$INSTDIR\licenses"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Kolvex\Kolvex.lnk"
  Delete "$SMPROGRAMS\Kolvex\README.lnk"
  Delete "$SMPROGRAMS\Kolvex\Uninstall Kolvex.lnk"
  RMDir "$SMPROGRAMS\Kolvex"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
