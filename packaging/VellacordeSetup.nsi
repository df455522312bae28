; The Vellacorde add-on's setup: copies the module into Flight Simulator X's Modules folder and
; registers it with InstallVellacordeFSX.exe; its uninstaller takes the entry out again with
; UninstallVellacordeFSX.exe, then removes the module. A vendor can take it as it is or adapt it.
;
; Build it with NSIS's makensis (Debian's package nsis), from the release folder that
; tools/release.sh prints and the module:
;   makensis -NOCD -DRELEASE=build/release -DMODULE=path/to/Vellacorde.dll -DOUTFILE=VellacordeSetup.exe \
;     packaging/VellacordeSetup.nsi
; The release folder holds the programs and the release's VERSION, COMPANY and COPYRIGHT, which
; the setup carries. -DPROGRAMS=build/release/signed takes the signed programs from there instead.
;
; Signed: with -DCERTIFICATE=vendor.p12 -DPASSWORD_FILE=file (the certificate's password, which
; stays off the command line), osslsigncode signs Uninstall.exe before makensis puts it into the
; setup, and then the setup itself. -DSIGNING_TIME=<seconds since 1970> sets the signing time, the
; commit's (git log -1 --format=%ct) for a setup that can be built again; -DTIMESTAMP=<url> has an
; RFC 3161 time-stamp server countersign the time instead; with neither it is the time of the build.
;
; What it leaves: <simulator folder>\Modules\Vellacorde.dll, and <simulator folder>\Vellacorde
; with both programs and the uninstaller, Uninstall.exe, which Windows' list of programs names.
;
; Silent: "VellacordeSetup.exe /S" and "Uninstall.exe /S" ask nothing; every message box below has
; a silent default (/SD). Our programs still show their error box when they fail, and the setup
; waits until the user closes it and then the program's window. A setup that waits for the
; uninstaller's exit code runs it in place: "Uninstall.exe" /S _?=<its folder>.
;
; Exit code: 0 when the module is in place and registered (or, for the uninstaller, its entry and
; the module are gone), 2 otherwise.
;
; Rights: writing into the simulator's folder under Program Files takes an administrator, so the
; setup asks for elevation, and our programs run with the setup's rights: they write the add-on
; list of the account they run as. A user who is not an administrator and types another account's
; password at the elevation prompt gets the entry in that other account's list, not in their own.
; They register the module for themselves by running
; <simulator folder>\Vellacorde\InstallVellacordeFSX.exe once more, as themselves (it needs no
; administrator rights); so does every other account that plays the simulator. In the same way
; the uninstaller cleans only its own account's list: every other account runs
; <simulator folder>\Vellacorde\UninstallVellacordeFSX.exe as themselves before it.

Unicode true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include FileFunc.nsh
!include LogicLib.nsh
!include WinCore.nsh
!include Win\WinNT.nsh

!ifndef RELEASE
  !define RELEASE "."
!endif
!ifndef MODULE
  !define MODULE "Vellacorde.dll"
!endif
!ifndef OUTFILE
  !define OUTFILE "VellacordeSetup.exe"
!endif
!ifndef PROGRAMS
  !define PROGRAMS "${RELEASE}"
!endif

; The release's version, company and copyright, as the build wrote them beside the programs, for
; the setup's version resource and its entry in Windows' list of programs.
!define /file VERSION "${RELEASE}/VERSION"
!define /file COMPANY "${RELEASE}/COMPANY"
!define /file COPYRIGHT "${RELEASE}/COPYRIGHT"
!define PRODUCT "Vellacorde module for FSX"

!define SIMULATOR_KEY "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\10.0"
!define KEY_QUERY_VALUE_32 0x20219 ; KEY_READ | KEY_WOW64_32KEY
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vellacorde"
; Exit code of a setup that the script ended, as NSIS itself uses it.
!define FAILED 2

Name "${PRODUCT}"
OutFile "${OUTFILE}"
ShowInstDetails show
; No file's date goes into the setup, so that one release makes the same setup whenever it is built.
SetDateSave off

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "Setup of the ${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${COMPANY}"
VIAddVersionKey "LegalCopyright" "${COPYRIGHT}"

!ifdef CERTIFICATE
  !ifndef PASSWORD_FILE
    !error "CERTIFICATE needs PASSWORD_FILE, the file that holds the certificate's password"
  !endif
  !ifdef TIMESTAMP
    !define SIGNING_TIME_OPTION '-ts "${TIMESTAMP}"'
  !else ifdef SIGNING_TIME
    !define SIGNING_TIME_OPTION "-time ${SIGNING_TIME}"
  !else
    !define SIGNING_TIME_OPTION ""
  !endif
  ; osslsigncode writes a new file; it takes the place of the one makensis handed over (%1).
  !define SIGN 'osslsigncode sign -pkcs12 "${CERTIFICATE}" -readpass "${PASSWORD_FILE}" -h sha256 -n "${PRODUCT}" ${SIGNING_TIME_OPTION} -in "%1" -out "%1.signed" && mv -f "%1.signed" "%1"'
  !uninstfinalize '${SIGN}' = 0
  !finalize '${SIGN}' = 0
!endif

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The simulator's folder, as the simulator's own setup records it and as InstallVellacordeFSX.exe
; reads it: SetupPath in the registry's view of 32-bit programs, with its %VARIABLE% references
; expanded when it is REG_EXPAND_SZ. Empty when there is none.
Function ReadSimulatorFolder
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 ""
  ; ReadRegStr does not say whether the value is expandable: ask the registry itself.
  System::Call 'advapi32::RegOpenKeyExW(p ${HKEY_LOCAL_MACHINE}, w "${SIMULATOR_KEY}", i 0, i ${KEY_QUERY_VALUE_32}, *p .r1) i .r0'
  ${If} $0 = 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w "SetupPath", p 0, *i .r2, p 0, p 0) i .r0'
    System::Call 'advapi32::RegCloseKey(p r1)'
    ${IfThen} $0 != 0 ${|} StrCpy $2 ${REG_NONE} ${|}
    ${If} $2 = ${REG_SZ}
    ${OrIf} $2 = ${REG_EXPAND_SZ}
      SetRegView 32
      ReadRegStr $3 HKLM "${SIMULATOR_KEY}" "SetupPath"
      SetRegView default
      ${If} $2 = ${REG_EXPAND_SZ}
        ExpandEnvStrings $3 $3
      ${EndIf}
      ; The folder without a backslash at its end, for the paths below that add one.
      ${If} "$3" != ""
        StrCpy $0 $3 1 -1
        ${If} $0 == "\"
          StrCpy $3 $3 -1
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
  Exch $3
FunctionEnd

Var SimulatorFolder

Function .onInit
  Call ReadSimulatorFolder
  Pop $SimulatorFolder
  ${If} $SimulatorFolder == ""
    MessageBox MB_OK|MB_ICONSTOP "Flight Simulator X is not installed on this computer: the registry holds no folder for it (SetupPath in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY}). Nothing was installed." /SD IDOK
    SetErrorLevel ${FAILED}
    Quit
  ${EndIf}
  ; Our programs stay in a folder of their own beside the simulator's.
  StrCpy $INSTDIR "$SimulatorFolder\Vellacorde"
FunctionEnd

Section "Vellacorde module"
  SetOutPath "$SimulatorFolder\Modules"
  File "/oname=Vellacorde.dll" "${MODULE}"
  ; Kept after the setup: every account that plays the simulator registers the module in its own
  ; add-on list by running the installer once, and takes it out again with the uninstaller.
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\InstallVellacordeFSX.exe"
  File "${PROGRAMS}\UninstallVellacordeFSX.exe"
  ; Written before the registration, so that whatever the setup has copied can be removed again.
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  SetRegView 32
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\InstallVellacordeFSX.exe,0"
  ; What the setup put on the disk, in KB as Windows' list of programs shows it: the add-on's
  ; folder and the module.
  ${GetSize} "$INSTDIR" "/S=0B /G=0" $0 $1 $2
  ${GetSize} "$SimulatorFolder\Modules" "/M=Vellacorde.dll /S=0B /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  SetRegView default

  DetailPrint "Registering the module in the add-on list of this account"
  ClearErrors
  ExecWait '"$INSTDIR\InstallVellacordeFSX.exe"' $0
  ${If} ${Errors}
    StrCpy $0 "none: it could not be started"
  ${EndIf}
  ${If} $0 != 0
    ; The module stays: an unregistered module is never loaded, and it may have been there before.
    MessageBox MB_OK|MB_ICONSTOP "The module is in place in $SimulatorFolder\Modules, but it is not registered with the simulator (InstallVellacordeFSX.exe ended with exit code $0, and its own message said why). Once that is put right, run $INSTDIR\InstallVellacordeFSX.exe again." /SD IDOK
    SetErrorLevel ${FAILED}
    Abort "The module is not registered"
  ${EndIf}
SectionEnd

; The uninstaller lives in the add-on's folder, so $INSTDIR is that folder and the simulator's is
; the one above it.
Section "Uninstall"
  ${GetParent} "$INSTDIR" $SimulatorFolder
  DetailPrint "Removing the module's entry from the add-on list of this account"
  ClearErrors
  ExecWait '"$INSTDIR\UninstallVellacordeFSX.exe"' $0
  ${If} ${Errors}
    StrCpy $0 "none: it could not be started"
  ${EndIf}
  ${If} $0 != 0
    ; Without its module a listed entry would make the simulator look for it at every start.
    MessageBox MB_OK|MB_ICONSTOP "The module is still registered with the simulator, so it was kept in $SimulatorFolder\Modules (UninstallVellacordeFSX.exe ended with exit code $0, and its own message said why). Once that is put right, run this uninstaller again." /SD IDOK
    SetErrorLevel ${FAILED}
    Abort "The module is still registered"
  ${EndIf}
  Delete "$SimulatorFolder\Modules\Vellacorde.dll"
  Delete "$INSTDIR\InstallVellacordeFSX.exe"
  Delete "$INSTDIR\UninstallVellacordeFSX.exe"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  SetRegView 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetRegView default
SectionEnd
