; Brevant's Windows installer, built on Linux by makensis through the build's makeInstaller.cmake
; (packaging/windows/makeInstaller.cmake.in), which passes VERSION, STAGE (the files `cmake --install` wrote, the
; thumbnail handler among them), ICON and OUTFILE.
;
; For the user alone by default, needing no administrator: %LOCALAPPDATA%\Programs\Brevant and HKCU. For every
; user (Program Files and HKLM) when run elevated, or with /ALLUSERS; /CURRENTUSER asks for the user's install
; even when elevated. /S installs silently; /D=FOLDER, last on the line, names another folder. The uninstaller
; (/S silent too) removes each file and key the installer wrote, and only those. The thumbnail handler's keys are
; the handler's own: brevant-thumbnails.dll writes and removes them (DllInstall), asked through regsvr32.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include LogicLib.nsh
!include FileFunc.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brevant"
!define CLASSES "Software\Classes"
; Asks Explorer to read the file types again (SHCNE_ASSOCCHANGED), so the icon and thumbnails show at once.
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"
; What Windows answers a program that needs rights it was not given (ERROR_ELEVATION_REQUIRED).
!define NEEDS_ELEVATION 740

Name "Brevant"
OutFile "${OUTFILE}"
BrandingText "Brevant ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Brevant"
VIAddVersionKey "CompanyName" "Brevant"
VIAddVersionKey "FileDescription" "Brevant ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "Brevant developers"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Every file the installer puts in the program's folder, so the uninstaller deletes the same list.
!macro ProgramFiles MACRO
  !insertmacro ${MACRO} "brevant.exe"
  !insertmacro ${MACRO} "brevant-thumbnails.dll"
  !insertmacro ${MACRO} "font.tga"
  !insertmacro ${MACRO} "tris.md2"
  !insertmacro ${MACRO} "README.txt"
!macroend
!macro InstallFile NAME
  File "${STAGE}/${NAME}"
!macroend
!macro DeleteFile NAME
  Delete "$INSTDIR\${NAME}"
!macroend

; A ProgID that opens its files in the viewer, with the program's icon.
!macro WriteProgId PROGID DESCRIPTION
  WriteRegStr SHCTX "${CLASSES}\${PROGID}" "" "${DESCRIPTION}"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\DefaultIcon" "" "$INSTDIR\brevant.exe,0"
  WriteRegStr SHCTX "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\brevant.exe" "%1"'
!macroend

; Brevant among the programs that open EXTENSION, leaving the type's own program as it is.
!macro OfferOpenWith EXTENSION PROGID
  WriteRegStr SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}" ""
!macroend

; Takes back what OfferOpenWith wrote, and the type's keys only where nothing else is left in them.
!macro WithdrawOpenWith EXTENSION PROGID
  DeleteRegValue SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${CLASSES}\${EXTENSION}"
!macroend

Var allUsers
Var madeFolder

; The thumbnail handler's keys, for the install's scope (SetShellVarContext's): "" registers, "/u" unregisters.
!macro ThumbnailHandler UNREGISTER
  StrCpy $0 "user"
  ${If} $allUsers == 1
    StrCpy $0 "machine"
  ${EndIf}
  ExecWait '"$SYSDIR\regsvr32.exe" /s ${UNREGISTER} /n /i:$0 "$INSTDIR\brevant-thumbnails.dll"' $1
  ${If} $1 != 0
    DetailPrint "regsvr32 could not change the thumbnail handler's keys ($1)"
    SetErrorLevel 2
  ${EndIf}
!macroend

; Whether this process holds administrator rights (an elevated token): "Admin" from UserInfo.
!macro IsAdministrator RESULT
  UserInfo::GetAccountType
  Pop ${RESULT}
!macroend

Function .onInit
  !insertmacro IsAdministrator $1
  StrCpy $allUsers 0
  ${If} $1 == "Admin"
    StrCpy $allUsers 1
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/CURRENTUSER" $2
  ${IfNot} ${Errors}
    StrCpy $allUsers 0
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $2
  ${IfNot} ${Errors}
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Installing Brevant for every user needs administrator rights: run the installer as administrator, or without /ALLUSERS to install it for yourself." /SD IDOK
      SetErrorLevel ${NEEDS_ELEVATION}
      Quit
    ${EndIf}
    StrCpy $allUsers 1
  ${EndIf}
  ${If} $allUsers == 1
    SetShellVarContext all
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\Brevant"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Brevant"
    ${EndIf}
  ${EndIf}
FunctionEnd

; An earlier install in the same scope is uninstalled first, by its own uninstaller, wherever its folder is.
Function RemovePrevious
  ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\uninstall.exe"
    ; _? runs it in place, so it is done when ExecWait returns; it cannot delete itself then.
    ExecWait '"$0\uninstall.exe" /S _?=$0'
    Delete "$0\uninstall.exe"
    RMDir "$0"
  ${EndIf}
FunctionEnd

Section "Brevant" main
  SectionIn RO
  Call RemovePrevious
  ; The outermost folder this install makes on the way to $INSTDIR (%LOCALAPPDATA%\Programs on a fresh account),
  ; kept in the uninstall entry so the uninstaller removes it again once empty, and no folder that was there before.
  StrCpy $0 "$INSTDIR"
  StrCpy $1 ""
  ${Do}
    ${GetParent} "$0" $0
    ${If} $0 == ""
    ${OrIf} ${FileExists} "$0\*.*"
      ${Break}
    ${EndIf}
    StrCpy $1 "$0"
  ${Loop}
  StrCpy $madeFolder "$1"
  SetOutPath "$INSTDIR"
  !insertmacro ProgramFiles InstallFile
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Started in its own folder, where the program without arguments finds its model and font.
  CreateShortCut "$SMPROGRAMS\Brevant.lnk" "$INSTDIR\brevant.exe" "" "$INSTDIR\brevant.exe" 0

  !insertmacro WriteProgId "Brevant.MD2" "MD2 model"
  !insertmacro WriteProgId "Brevant.Archive" "Game archive"
  WriteRegStr SHCTX "${CLASSES}\.md2" "" "Brevant.MD2"
  !insertmacro OfferOpenWith ".md2" "Brevant.MD2"
  !insertmacro OfferOpenWith ".pak" "Brevant.Archive"
  !insertmacro OfferOpenWith ".pk3" "Brevant.Archive"
  !insertmacro ThumbnailHandler ""

  ; The entry in Apps & features.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Brevant"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Brevant"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\brevant.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} $madeFolder != ""
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "BrevantMadeFolder" "$madeFolder"
  ${EndIf}
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  System::Call "${NOTIFY_ASSOCIATIONS}"
SectionEnd

; The install's scope: the machine's when the machine's uninstall entry names this folder, else the user's.
Function un.onInit
  SetShellVarContext current
  StrCpy $allUsers 0
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    !insertmacro IsAdministrator $1
    ${If} $1 != "Admin"
      MessageBox MB_ICONSTOP "Brevant was installed for every user: uninstalling it needs administrator rights." /SD IDOK
      SetErrorLevel ${NEEDS_ELEVATION}
      Quit
    ${EndIf}
    SetShellVarContext all
    StrCpy $allUsers 1
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; While the handler is still in place to take back its keys.
  !insertmacro ThumbnailHandler "/u"
  !insertmacro ProgramFiles DeleteFile
  Delete "$INSTDIR\uninstall.exe"
  ; Explorer keeps the thumbnail handler loaded for a while after use, and a loaded DLL cannot be deleted, only
  ; renamed: it is moved aside, into %TEMP% (else its own folder), and deleted at the next start. The path is free
  ; at once, so an install over this one puts its own handler there.
  StrCpy $2 0
  ${If} ${FileExists} "$INSTDIR\brevant-thumbnails.dll"
    GetTempFileName $0
    Delete "$0"
    ClearErrors
    Rename "$INSTDIR\brevant-thumbnails.dll" "$0"
    ${If} ${Errors}
      GetTempFileName $0 "$INSTDIR"
      Delete "$0"
      Rename "$INSTDIR\brevant-thumbnails.dll" "$0"
      StrCpy $2 1
    ${EndIf}
    Delete /REBOOTOK "$0"
  ${EndIf}
  ; Only when empty: files the user put there stay, and so does their folder. Then the folders the install made
  ; above it, up to the outermost. With the handler moved aside into the folder, at the next start, after it.
  ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "BrevantMadeFolder"
  StrCpy $0 "$INSTDIR"
  ${Do}
    ${If} $2 == 1
      RMDir /REBOOTOK "$0"
    ${Else}
      RMDir "$0"
    ${EndIf}
    ${If} $0 == $1
    ${OrIf} $1 == ""
      ${Break}
    ${EndIf}
    ${GetParent} "$0" $0
  ${LoopUntil} $0 == ""
  Delete "$SMPROGRAMS\Brevant.lnk"

  DeleteRegKey SHCTX "${CLASSES}\Brevant.MD2"
  DeleteRegKey SHCTX "${CLASSES}\Brevant.Archive"
  ; .md2's entries only while they are still Brevant's: another program may have taken the type since.
  ReadRegStr $0 SHCTX "${CLASSES}\.md2" ""
  ${If} $0 == "Brevant.MD2"
    DeleteRegValue SHCTX "${CLASSES}\.md2" ""
  ${EndIf}
  !insertmacro WithdrawOpenWith ".md2" "Brevant.MD2"
  !insertmacro WithdrawOpenWith ".pak" "Brevant.Archive"
  !insertmacro WithdrawOpenWith ".pk3" "Brevant.Archive"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  System::Call "${NOTIFY_ASSOCIATIONS}"

  ; Run from Apps & features, the uninstaller works from a copy in a ~nsu folder of %TEMP%, which Windows deletes
  ; at the next start; its folder is marked to go then too.
  ${GetFileName} "$EXEDIR" $0
  StrCpy $0 $0 4
  ${If} $0 == "~nsu"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
SectionEnd
