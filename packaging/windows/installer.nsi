; The installer of Vorlith and Tessaro for 64-bit Windows. make_installer.cmake stages the files
; and defines VERSION, OUTPUT, STAGE (the staged components and their file lists), RANGE_FILE
; and RANGE_DIR (where the library reads the range catalogue), COMPANY, COPYRIGHT and ICON.
; Silent: setup.exe /S [/D=<folder>], and Uninstall.exe /S.

; The 64-bit stub: makensis' default 32-bit one would not run where wine or Windows lack the
; 32-bit layer, and $PROGRAMFILES and the registry are then the 64-bit ones by themselves.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"

!define PRODUCT "Vorlith and Tessaro"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlith"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTPUT}"
InstallDir "$PROGRAMFILES64\Vorlith"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; Program Files and the catalogue's folder are writable by administrators only.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_LICENSE "${STAGE}/windows/LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows."
        Abort
    ${EndIf}
    SetRegView 64
FunctionEnd

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Vorlith, the DLLs and the range catalogue" SectionRuntime
    SectionIn RO
    !include "${STAGE}/windows-install.nsh"

    ; The catalogue goes where the library reads it, unless one is there already: that one is
    ; the user's, and stays as it is. The uninstaller removes only a catalogue put there here,
    ; and only while it still holds what was put there, as a conffile is treated.
    ${IfNot} ${FileExists} "${RANGE_FILE}"
        CreateDirectory "${RANGE_DIR}"
        CopyFiles /SILENT "$INSTDIR\ai_value_range_info.json" "${RANGE_FILE}"
        ${If} ${FileExists} "${RANGE_FILE}"
            WriteRegDWORD HKLM "${UNINSTALL_KEY}" "CatalogueInstalled" 1
            DetailPrint "Range catalogue: ${RANGE_FILE}"
        ${EndIf}
    ${Else}
        DetailPrint "Range catalogue kept as it is: ${RANGE_FILE}"
    ${EndIf}

    ; For every user, as the program folder is.
    SetShellVarContext all
    CreateShortcut "$SMPROGRAMS\Vorlith.lnk" "$INSTDIR\Vorlith.exe"

    WriteUninstaller "$INSTDIR\Uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Vorlith.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Development files: headers, import libraries, CMake package, C# and LabVIEW" SectionDevelopment
    !include "${STAGE}/windows-dev-install.nsh"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "DevelopmentFiles" 1
SectionEnd

; Pops two file names (the second pushed last) and pushes 1 when both hold the same bytes,
; else 0 (also when one cannot be read).
Function un.SameContent
    Exch $1
    Exch
    Exch $0
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $R9 0
    ClearErrors
    FileOpen $2 $0 r
    ${IfNot} ${Errors}
        FileOpen $3 $1 r
        ${IfNot} ${Errors}
            ${Do}
                ClearErrors
                FileReadByte $2 $4
                ${If} ${Errors}
                    ClearErrors
                    FileReadByte $3 $5
                    ${If} ${Errors}
                        StrCpy $R9 1 ; both ended together
                    ${EndIf}
                    ${Break}
                ${EndIf}
                FileReadByte $3 $5
                ${If} ${Errors}
                ${OrIf} $4 != $5
                    ${Break}
                ${EndIf}
            ${Loop}
            FileClose $3
        ${EndIf}
        FileClose $2
    ${EndIf}
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $0
    Pop $1
    Push $R9
FunctionEnd

Section "Uninstall"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "CatalogueInstalled"
    ${If} $0 == 1
        Push "${RANGE_FILE}"
        Push "$INSTDIR\ai_value_range_info.json"
        Call un.SameContent
        Pop $1
        ${If} $1 == 1
            Delete "${RANGE_FILE}"
        ${ElseIf} ${FileExists} "${RANGE_FILE}"
            DetailPrint "Range catalogue kept, it was changed: ${RANGE_FILE}"
        ${EndIf}
    ${EndIf}

    !include "${STAGE}/windows-dev-remove.nsh"
    !include "${STAGE}/windows-remove.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    ; Not /r: a file of the user's in the folder stays, and the folder with it.
    RMDir "$INSTDIR"

    SetShellVarContext all
    Delete "$SMPROGRAMS\Vorlith.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
