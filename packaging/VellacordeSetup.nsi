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
; -DTEST_ELEVATION_UNCHECKED is for the tests under Wine alone, and never shipped: it skips the
; elevated copy's check of its own token (Elevation.nsh).
;
; Signed: with -DCERTIFICATE=vendor.p12 -DPASSWORD_FILE=file (the certificate's password, which
; stays off the command line), osslsigncode signs Uninstall.exe before makensis puts it into the
; setup, and then the setup itself. -DSIGNING_TIME=<seconds since 1970> sets the signing time, the
; commit's (git log -1 --format=%ct) for a setup that can be built again; -DTIMESTAMP=<url> has an
; RFC 3161 time-stamp server countersign the time instead; with neither it is the time of the build.
;
; A setup that ends with 0 has made the simulator load the module at its next start. Before it
; copies anything, it checks that SetupPath names a folder that holds fsx.exe, and that the
; add-on list of this account is one document, or mends it where the user agrees or the setup's
; own /REPAIR asks, and can be made to point at the module (AddonListRepair.nsh); after the
; registration, the list's entries of the module are made to point at the module it installed.
; The add-on's folder is always $PROGRAMFILES32\Vellacorde, where only administrators write:
; /D=<folder> is not used, and the log says so.
;
; What it leaves: <simulator folder>\Modules\Vellacorde.dll, the only place the simulator loads
; the module from, and $PROGRAMFILES32\Vellacorde (C:\Program Files (x86)\Vellacorde on 64-bit
; Windows) with both programs and the uninstaller, Uninstall.exe, which Windows' list of programs
; names; its entry there records the simulator's folder the setup used (SimulatorFolder), which the
; uninstaller reads. A setup over an older install, whose programs were in <simulator
; folder>\Vellacorde, takes our files out of there, and the folder once it is empty; its entry in
; Windows' list is the same one, rewritten.
;
; Silent: "VellacordeSetup.exe /S" and "Uninstall.exe /S" ask nothing; every message box below has
; a silent default (/SD), and our programs run with their own /S through nsExec, so that neither
; shows a window: what they would have shown goes into the log. A setup that waits for the
; uninstaller's exit code runs it in place: "<add-on's folder>\Uninstall.exe" /S _?=<add-on's
; folder>; Uninstall.exe and its folder then stay, since a running program cannot delete itself.
;
; Log: every step of the setup and of its uninstaller, silent or not, and our programs' lines, are
; appended to $TEMP\VellacordeSetup.log (UTF-16 LE), the temporary folder of the account that
; started it, each line after the process ID of the half that wrote it; the elevated half's lines
; reach it through a file of its own in the add-on's folder (Log.nsh).
;
; Exit codes, of the setup and of its uninstaller alike:
;   0     done: the module is in place and registered, or its entry and the module are gone;
;   1     the user cancelled (NSIS's own Cancel, Cancel when the module is in use or another
;         setup runs, or the elevation prompt declined);
;   2     failed, with the reason in a message and in the log; also a silent run that found the
;         module in use, another setup running for longer than it waits (see Lock.nsh), a part
;         with administrator rights that could not be started, and one that would write in a
;         Modules that another account can change (the user's share, below);
;   3010  the uninstaller only: done, but the module was in use, and is left moved aside, for the
;         next setup or uninstall to delete (ERROR_SUCCESS_REBOOT_REQUIRED, as Windows Installer
;         says it).
;
; A running simulator: the simulator holds Modules\Vellacorde.dll loaded, and nothing can replace
; or delete it then. The setup, before it copies anything, and its uninstaller, once it has taken
; the entry out and before it deletes anything, ask for the simulator to be closed (Retry and
; Cancel); silent, they stop there. A simulator started after that check is met again when the new
; module is moved over the old one (see Replace.nsh).
;
; Stopped at any moment, the setup leaves every file it writes whole, old or new (Replace.nsh), and
; a second run finishes its work; so does a second run of an uninstaller. Setups and uninstalls
; started together take turns (Lock.nsh).
;
; Rights: the setup starts with the rights of whoever started it, and runs our programs with
; them, so that the module is registered for the account that plays; an elevated copy of it does
; what needs an administrator (Elevation.nsh), and only that: the module, in a Modules that user
; can write, is put in place and deleted by the user's own process (the user's share, below). The uninstaller works the same way, and names every
; other account whose list still names the module (OtherAccounts.nsh). A user who chooses "Run as
; administrator" and types another account's password starts the whole run as that account.

Unicode true
RequestExecutionLevel user
; The Common Controls 6 manifest: the stub imports COMCTL32, which without it Windows looks for
; beside the setup, in a folder that may be anyone's (the user's Downloads).
XPStyle on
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
!define SIMULATOR_FOLDER_VALUE "SimulatorFolder"
; The add-on's folder, of its own, where only administrators can create or change files.
!define ADDON_FOLDER "$PROGRAMFILES32\Vellacorde"
; The elevated copy's logs, which its starter appends to its own (Log.nsh).
!define ELEVATED_LOGS "${ADDON_FOLDER}\Logs"
; Where older setups put the programs, beside the simulator.
!define OLDER_ADDON_FOLDER "$SimulatorFolder\Vellacorde"
; Exit codes (see above); 1 and 2 as NSIS itself uses them.
!define CANCELLED 1
!define FAILED 2
!define RESTART_NEEDED 3010

Name "${PRODUCT}"
OutFile "${OUTFILE}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written ends the setup as failed: NSIS's default would skip it and go on,
; and a setup that registered the old module in place of the new one would say it succeeded.
AllowSkipFiles off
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

;;;; The simulator's folder, which must hold the simulator.

Var SimulatorFolder

; The simulator's folder, as the simulator's own setup records it and as InstallVellacordeFSX.exe
; reads it, into $SimulatorFolder: SetupPath in the registry's view of 32-bit programs, with its
; %VARIABLE% references expanded when it is REG_EXPAND_SZ, without a backslash at its end. On the
; stack, why there is none, as a message's first sentence; empty when it was read. A value of
; another type is no folder, and the program says "Invalid data type" for it: so does the setup,
; since "not installed" would send the user to reinstall a simulator that is there.
!macro SimulatorFolderFunction prefix
Function ${prefix}ReadSimulatorFolder
  Push $0
  Push $1
  Push $2
  Push $3
  StrCpy $SimulatorFolder ""
  StrCpy $3 "Flight Simulator X is not installed on this computer: the registry holds no folder for it (SetupPath in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY})."
  ; ReadRegStr does not say whether the value is expandable, nor that it is of another type: ask
  ; the registry itself.
  System::Call 'advapi32::RegOpenKeyExW(p ${HKEY_LOCAL_MACHINE}, w "${SIMULATOR_KEY}", i 0, i ${KEY_QUERY_VALUE_32}, *p .r1) i .r0'
  ${If} $0 = 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w "SetupPath", p 0, *i .r2, p 0, p 0) i .r0'
    System::Call 'advapi32::RegCloseKey(p r1)'
    ${If} $0 <> 0
      ; No value: as no key.
    ${ElseIf} $2 = ${REG_SZ}
    ${OrIf} $2 = ${REG_EXPAND_SZ}
      SetRegView 32
      ReadRegStr $SimulatorFolder HKLM "${SIMULATOR_KEY}" "SetupPath"
      SetRegView default
      ${If} $2 = ${REG_EXPAND_SZ}
        ExpandEnvStrings $SimulatorFolder $SimulatorFolder
      ${EndIf}
      ; The folder without a backslash at its end, for the paths below that add one.
      StrCpy $0 $SimulatorFolder 1 -1
      ${If} $0 == "\"
        StrCpy $SimulatorFolder $SimulatorFolder -1
      ${EndIf}
      ${If} $SimulatorFolder == ""
        ; InstallVellacordeFSX.exe would register the relative path, which the simulator reads
        ; from its own folder, but the setup has no folder to copy the module to.
        StrCpy $3 "SetupPath in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY} is empty, so the setup does not know where Flight Simulator X is."
      ${Else}
        StrCpy $3 ""
      ${EndIf}
    ${Else}
      StrCpy $3 "Invalid data type for 'SetupPath' in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY}: it is not a string, so the setup does not know where Flight Simulator X is."
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
  Exch $3
FunctionEnd
!macroend
!insertmacro SimulatorFolderFunction ""
!insertmacro SimulatorFolderFunction "un."

; Why the folder that SetupPath names is not the simulator's, as a message's first sentence, on
; the stack; empty when it holds fsx.exe. Uninstalling the simulator can leave its key behind,
; and a setup that went on would put the module where nothing will ever load it.
Function CheckSimulatorFolder
  Push $0
  StrCpy $0 ""
  ${IfNot} ${FileExists} "$SimulatorFolder\*.*"
    StrCpy $0 "The folder $SimulatorFolder, which the registry names as Flight Simulator X's (SetupPath in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY}), does not exist."
  ${ElseIfNot} ${FileExists} "$SimulatorFolder\fsx.exe"
    StrCpy $0 "The folder $SimulatorFolder, which the registry names as Flight Simulator X's (SetupPath in HKEY_LOCAL_MACHINE\${SIMULATOR_KEY}), holds no fsx.exe: the simulator is not there."
  ${EndIf}
  Exch $0
FunctionEnd

;;;; End of the simulator's folder.

;;;; The log, the elevated half, our programs' runs and the module's check, for the setup and its
;;;; uninstaller alike.

; Beside this script, whether makensis runs in its folder or, with -NOCD, in another.
!addincludedir "${__FILEDIR__}"
!include Log.nsh
!include Elevation.nsh

; Runs one of our programs from the folder and waits for it; $0 is its exit code. Silent, it runs
; with /S through nsExec, which reads the line the program writes to standard error in place of
; its error box, and that line goes into the log: NSIS keeps ${NSIS_MAX_STRLEN} characters less
; one of it, and a line without its CR LF at the end was cut. Not silent, the program shows its
; own box, and the setup waits until the user has closed it.
!macro RunProgram folder program
  ${If} ${Silent}
    !insertmacro RunSilently "${folder}" ${program} "/S"
  ${Else}
    ${Log} "Running ${program}"
    ClearErrors
    ExecWait '"${folder}\${program}"' $0
    ${IfThen} ${Errors} ${|} StrCpy $0 "none: it could not be started" ${|}
    ${Log} "${program} ended with exit code $0"
  ${EndIf}
!macroend

; Runs one of our programs from the folder with the arguments, which include its /S, through
; nsExec, and waits for it; $0 is its exit code, $1 its line without the CR LF (empty when it
; wrote none), which goes into the log as well. $2 is changed.
!macro RunSilently folder program arguments
  ${Log} "Running ${program} ${arguments}"
  nsExec::ExecToStack '"${folder}\${program}" ${arguments}'
  Pop $0
  Pop $1
  ${IfThen} $0 == "error" ${|} StrCpy $0 "none: it could not be started" ${|}
  ${If} $1 != ""
    ${Log} "${program} said:"
    StrCpy $2 $1 2 -2
    ${If} $2 == "$\r$\n"
      StrCpy $1 $1 -2
      ${Log} "$1"
    ${Else}
      ${Log} "$1"
      ${Log} "(cut: NSIS keeps only the first ${NSIS_MAX_STRLEN} characters less one of the line)"
    ${EndIf}
  ${EndIf}
  ${Log} "${program} ended with exit code $0"
!macroend

; Waits until nothing holds the module in Modules loaded: a running simulator does, and then the
; module can be neither replaced nor deleted. The test is an open for writing that shares
; everything, which only a loaded module refuses (Windows says error 32 or 5, Wine 32); a rename
; is no test, since a loaded module can be renamed. No module at all is no hindrance. The user
; closes the simulator and presses Retry, or Cancel, which ends the run with nothing changed;
; silent, the run ends at once, as failed.
!define MODULE_HELD "Flight Simulator X is running, and it holds the module $SimulatorFolder\Modules\Vellacorde.dll, which can then be neither replaced nor removed. Close Flight Simulator X, then press Retry."
!macro ModuleCheckFunction prefix left
  Function ${prefix}WaitUntilTheModuleIsFree
    Push $0
    Push $1
    ${Do}
      System::Call 'kernel32::CreateFileW(w "$SimulatorFolder\Modules\Vellacorde.dll", i ${GENERIC_WRITE}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r0 ?e'
      Pop $1
      ${If} $0 P<> ${INVALID_HANDLE_VALUE}
        System::Call 'kernel32::CloseHandle(p r0)'
        ${Break}
      ${EndIf}
      ${If} $1 <> 32
      ${AndIf} $1 <> 5
        ${Break}
      ${EndIf}
      ${Log} "$SimulatorFolder\Modules\Vellacorde.dll is in use (error $1): Flight Simulator X is running"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${MODULE_HELD}" /SD IDCANCEL IDRETRY retry
      ${If} ${Silent}
        ${Log} "The module is in use, and a silent run does not wait. ${left}. Exit code ${FAILED}."
        SetErrorLevel ${FAILED}
      ${Else}
        ${Log} "Cancelled. ${left}. Exit code ${CANCELLED}."
        !ifdef __UNINSTALL__
          MessageBox MB_OK|MB_ICONINFORMATION "Cancelled. ${left}."
        !endif
        SetErrorLevel ${CANCELLED}
      ${EndIf}
      Quit
      retry:
      ${Log} "Retry"
    ${Loop}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
; What a run that stops there has left: the setup, nothing; the uninstaller, which has taken the
; entry out of the list already, the module and the add-on's files (a module without an entry is
; never loaded).
!define SETUP_LEFT "Nothing was changed"
!define UNINSTALL_LEFT "The module's entry is out of the add-on list of this account, so the simulator no longer loads it, but the module and the add-on's files were kept: run the uninstaller again, with Flight Simulator X closed, to remove them"
!insertmacro ModuleCheckFunction "" "${SETUP_LEFT}"
!insertmacro ModuleCheckFunction "un." "${UNINSTALL_LEFT}"

;;;; End of the log, the runs and the module's check.

!include Lock.nsh
!insertmacro LockFunctions ""
!insertmacro LockFunctions "un."
!include Replace.nsh
!insertmacro LeftoversFunction ""
!insertmacro LeftoversFunction "un."

;;;; The user's share of the files: each file is put in place or deleted by the least-privileged
;;;; half that can do it. Where the user who started the run can write the simulator's Modules
;;;; (a simulator in C:\FSX, where every user can), the starting process, which runs as that user,
;;;; puts the module in place and deletes it, and the elevated copy is told to leave that folder
;;;; alone: another account could turn it, or the simulator's folder itself, into a junction to
;;;; files of its choosing, and no shape of the path tells a player's junction from that. Where only
;;;; administrators can write it (a simulator in Program Files), the copy does it. The same holds
;;;; for the folder of an older install beside the simulator. "Can write" is Windows' answer: the
;;;; user's process tries to make a file there. Where this user cannot write Modules but another
;;;; account can (or can change a folder above it), the part with administrator rights would work
;;;; in a folder that account controls: before it writes or deletes anything there, it asks
;;;; Windows who else can change Modules and every folder from the drive's root down to it
;;;; (CheckFolderRights.exe, run from the add-on's folder), and stops, having written nothing,
;;;; where another account can. A run with the rights as a whole (an administrator's elevated
;;;; prompt, SYSTEM) has no user's half: it does it all itself, after the same check.

; The file name, in the add-on's folder, of the check of who else can change a folder; empty for
; the installed CheckFolderRights.exe.
Var FolderCheck
; Given to the elevated copy when its starter does the module, or the older install's folder: the
; copy then leaves that folder alone. A starter that lies only keeps the copy from a folder.
!define MODULES_BY_THE_USER_SWITCH "/VellacordeModulesByTheUser"
!define OLDER_BY_THE_USER_SWITCH "/VellacordeOlderLayoutByTheUser"
!define FILE_FLAG_DELETE_ON_CLOSE_PROBE 0x04000000
!define /math PROBE_ACCESS ${GENERIC_WRITE} | ${DELETE}
; 1 when the user's own process does the module, or the older install's folder.
Var ModulesByTheUser
Var OlderByTheUser

!macro UsersShareFunctions prefix
  ; Pushes 1 when this process can make a file in the folder on the stack, else 0, and logs
  ; Windows' answer: a file of our own made there and deleted with its handle.
  Function ${prefix}CanWrite
    Exch $0
    Push $1
    Push $2
    System::Call 'kernel32::GetCurrentProcessId() i .r2'
    System::Call 'kernel32::CreateFileW(w "$0\Vellacorde.$2.probe", i ${PROBE_ACCESS}, i 0, p 0, i ${CREATE_NEW}, i ${FILE_FLAG_DELETE_ON_CLOSE_PROBE}, p 0) p .r1 ?e'
    Pop $2
    ${If} $1 P<> ${INVALID_HANDLE_VALUE}
      System::Call 'kernel32::CloseHandle(p r1)'
      ${Log} "$0 can be written by the user who started this run: this process, which runs as that user, does the add-on's files there."
      StrCpy $0 1
    ${Else}
      ${Log} "$0 cannot be written by the user who started this run (error $2): the part with administrator rights does the add-on's files there."
      StrCpy $0 0
    ${EndIf}
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; In the starter of a split run, before anything is written: which folders are the user's, and
  ; the switches that tell the copy so, into $0.
  Function ${prefix}TakeTheUsersShare
    StrCpy $ModulesByTheUser 0
    StrCpy $OlderByTheUser 0
    StrCpy $0 ""
    ${IfThen} $SimulatorFolder == "" ${|} Return ${|}
    !ifndef __UNINSTALL__
      ; Made as the user, where the user can.
      CreateDirectory "$SimulatorFolder\Modules"
    !endif
    Push "$SimulatorFolder\Modules"
    Call ${prefix}CanWrite
    Pop $ModulesByTheUser
    ${IfThen} $ModulesByTheUser = 1 ${|} StrCpy $0 "${MODULES_BY_THE_USER_SWITCH} " ${|}
    !ifndef __UNINSTALL__
      ${If} ${FileExists} "${OLDER_ADDON_FOLDER}\*.*"
        Push "${OLDER_ADDON_FOLDER}"
        Call CanWrite
        Pop $OlderByTheUser
        ${IfThen} $OlderByTheUser = 1 ${|} StrCpy $0 "$0${OLDER_BY_THE_USER_SWITCH} " ${|}
      ${EndIf}
    !endif
  FunctionEnd

  ; In the part with administrator rights, before it writes or deletes anything in the folder on
  ; the stack: pushes why an account other than the trusted ones can change that folder or one
  ; above it, or why Windows does not say, as a sentence; empty where no other account can
  ; (registration's FolderRights.h says who is trusted and what counts). Such an account could
  ; turn one of them into a junction to files of its choosing. The check is
  ; CheckFolderRights.exe's, in the add-on's folder, where only administrators write ($FolderCheck
  ; names another file of it there).
  Function ${prefix}WhoElseCanChange
    Exch $R8
    Push $0
    Push $1
    Push $2
    Push $R9
    StrCpy $R9 '"$R8"'
    ${IfThen} $FolderCheck == "" ${|} StrCpy $FolderCheck "CheckFolderRights.exe" ${|}
    !insertmacro RunSilently "$INSTDIR" "$FolderCheck" "$R9"
    ${If} $0 == 0
      StrCpy $1 ""
    ${ElseIf} $1 == ""
      StrCpy $1 "$FolderCheck, which asks Windows who else can change $R8, ended with exit code $0."
    ${EndIf}
    StrCpy $R8 $1
    Pop $R9
    Pop $2
    Pop $1
    Pop $0
    Exch $R8
  FunctionEnd

  ; As above, and stops, with what a run that stops here has left (below the folder on the stack)
  ; in the message, where another account can change the folder.
  Function ${prefix}StopIfAnotherAccountCanChange
    Exch $R8 ; the folder
    Exch
    Exch $R7 ; what is left
    Push $R6
    Push $R8
    Call ${prefix}WhoElseCanChange
    Pop $R6
    ${If} $R6 != ""
      !ifndef __UNINSTALL__
        Call LeaveNothingOfTheCheck
      !endif
      ${FailNow} "$R6 The part with administrator rights would change files in $R8, and such an account could send that to files of its choosing, so it stopped before changing anything there. $R7." "" Quit
    ${EndIf}
    Pop $R6
    Pop $R7
    Pop $R8
  FunctionEnd

  ; In the elevated copy: what its starter does itself.
  Function ${prefix}TakeTheUsersShareSwitches
    Push $0
    Push $1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${MODULES_BY_THE_USER_SWITCH}" $1
    ${IfNot} ${Errors}
      StrCpy $ModulesByTheUser 1
      ${Log} "$SimulatorFolder\Modules is left to the user's own process, which can write it."
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "${OLDER_BY_THE_USER_SWITCH}" $1
    ${IfNot} ${Errors}
      StrCpy $OlderByTheUser 1
    ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro UsersShareFunctions ""
!insertmacro UsersShareFunctions "un."

;;;; End of the user's share.

; Ends the setup before it has copied anything, with the reason on the stack (a sentence) in a
; message and in the log.
Function StopBeforeCopying
  Exch $0
  ${FailNow} "$0 Nothing was installed." "" Quit
FunctionEnd

; Ends the setup as failed once the module is in place, with the reason on the stack in a
; message and in the log. The module stays: an unregistered module is never loaded, and it may
; have been there before.
Function EndAsNotRegistered
  Exch $0
  ${FailNow} "$0" "" Abort
FunctionEnd

!include AddonListRepair.nsh

; What needs an administrator, in the elevated copy or in a setup that has the rights already:
; the module's check, the files, the uninstaller and Windows' entry, each going in whole, one
; after the other (see Replace.nsh), in an order that works wherever the setup stops: the module
; first, then the programs, then the uninstaller and Windows' entry; where the module is the user's
; (the user's share, above), it goes in after them, from the user's process. The registration
; comes after it, once everything it names is in place, and as the user who started the setup.
;
; The lock between setups (Lock.nsh) is held here, by the process that writes the files: in a
; split run the elevated copy, never its starter, which waits for it and would wait on its own
; child. The registration is not under it: it runs in the starter, as the user, and our programs
; take turns on the list through a lock of their own.
Function InstallMachineFiles
  Call TakeTheSetupLock
  Call RemoveLeftovers
  ${If} $ModulesByTheUser <> 1
    Call CheckTheModulesFolder
    Call RemoveModuleLeftovers
    Call WaitUntilTheModuleIsFree
    Call InstallTheModule
  ${EndIf}
  ; Kept after the setup: every account that plays the simulator registers the module in its own
  ; add-on list by running the installer once, and takes it out again with the uninstaller.
  ${Log} "Copying InstallVellacordeFSX.exe and UninstallVellacordeFSX.exe to $INSTDIR"
  SetOutPath "$INSTDIR"
  ${ReplaceWithFile} "${PROGRAMS}\InstallVellacordeFSX.exe" "$INSTDIR\InstallVellacordeFSX.exe" ""
  ${ReplaceWithFile} "${PROGRAMS}\UninstallVellacordeFSX.exe" "$INSTDIR\UninstallVellacordeFSX.exe" ""
  ; The check of who else can change Modules, for the uninstall and the older install's folder.
  ${ReplaceWithFile} "${PROGRAMS}\CheckFolderRights.exe" "$INSTDIR\CheckFolderRights.exe" ""
  ; The uninstall's scan of the other accounts (OtherAccounts.nsh), run from here with its rights.
  ${ReplaceWithFile} "${PROGRAMS}\ScanOtherAccounts.exe" "$INSTDIR\ScanOtherAccounts.exe" ""
  ; Written before the registration, so that whatever the setup has copied can be removed again.
  ${Log} "Writing $INSTDIR\Uninstall.exe and its entry in Windows' list of programs"
  ${ReplaceWithUninstaller} "$INSTDIR\Uninstall.exe"
  SetRegView 32
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\InstallVellacordeFSX.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; For the uninstaller, which runs from $INSTDIR and would not otherwise know which folder this
  ; setup used: the simulator's key may have changed since. Only administrators write here.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${SIMULATOR_FOLDER_VALUE}" "$SimulatorFolder"
  ; What the setup put on the disk, in KB as Windows' list of programs shows it: the add-on's
  ; folder and the module.
  ${GetSize} "$INSTDIR" "/S=0B /G=0" $0 $1 $2
  ${If} $ModulesByTheUser <> 1
    ${GetSize} "$SimulatorFolder\Modules" "/M=Vellacorde.dll /S=0B /G=0" $1 $2 $3
    IntOp $0 $0 + $1
  ${EndIf}
  IntOp $0 $0 + 1023
  IntOp $0 $0 / 1024
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  SetRegView default
  ${IfThen} $OlderByTheUser <> 1 ${|} Call RemoveTheOlderLayout ${|}
  Call ReleaseTheSetupLock
FunctionEnd

; What a setup that stops because another account can change Modules has left.
!define SETUP_LEFT_FOR_THE_RIGHTS "Nothing was installed: run the setup again once only administrators can change that folder, or as a user who can write $SimulatorFolder\Modules"

; Before the part with administrator rights writes in Modules: who else can change it, and the
; folders above it. The check runs from the add-on's folder, where only administrators write, as
; a copy of this run's own (FolderCheck.<process ID>.exe), deleted after it, so that a run
; that stops here, or at the module's check after it, leaves the installed files as they were; a
; copy that a killed run left is deleted first. Where Modules is missing, the simulator's folder is
; checked before Modules is made in it.
Function CheckTheModulesFolder
  Push $0
  Delete "$INSTDIR\FolderCheck.*.exe"
  System::Call 'kernel32::GetCurrentProcessId() i .r0'
  StrCpy $FolderCheck "FolderCheck.$0.exe"
  File "/oname=$INSTDIR\$FolderCheck" "${PROGRAMS}\CheckFolderRights.exe"
  ${IfNot} ${FileExists} "$SimulatorFolder\Modules\*.*"
    Push "${SETUP_LEFT_FOR_THE_RIGHTS}"
    Push "$SimulatorFolder"
    Call StopIfAnotherAccountCanChange
    CreateDirectory "$SimulatorFolder\Modules"
  ${EndIf}
  Push "${SETUP_LEFT_FOR_THE_RIGHTS}"
  Push "$SimulatorFolder\Modules"
  Call StopIfAnotherAccountCanChange
  Delete "$INSTDIR\$FolderCheck"
  StrCpy $FolderCheck ""
  Pop $0
FunctionEnd

; A setup that stops at that check deletes its copy of it, and on a first install the add-on's
; folder once it is empty: the lock goes first, since its file is in it, and the folder is no
; longer this process's current one, which Windows does not delete.
Function LeaveNothingOfTheCheck
  Delete "$INSTDIR\$FolderCheck"
  ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
    Return
  ${EndIf}
  Call ReleaseTheSetupLock
  System::Call 'kernel32::SetCurrentDirectoryW(w "$SYSDIR") i'
  RMDir "$INSTDIR"
FunctionEnd

; Puts the module in place, whole, by whichever half does Modules.
Function InstallTheModule
  ${Log} "Copying the module to $SimulatorFolder\Modules\Vellacorde.dll"
  SetOutPath "$SimulatorFolder\Modules"
  ${ReplaceWithFile} "${MODULE}" "$SimulatorFolder\Modules\Vellacorde.dll" "${MODULE_HELD}"
FunctionEnd

; The programs and the uninstaller of an older install, in the folder beside the simulator that
; older setups used, once this setup's are in place and Windows' entry names them: then the folder,
; once it is empty. Only our own files go; anything else there stays, and so does the folder.
Function RemoveTheOlderLayout
  ${IfNot} ${FileExists} "${OLDER_ADDON_FOLDER}\*.*"
    Return
  ${EndIf}
  ; With administrator rights, only where no other account can change the folder. Left, the
  ; files do no harm: Windows' entry names the new ones.
  ${If} $OlderByTheUser <> 1
    Push $0
    Push "${OLDER_ADDON_FOLDER}"
    Call WhoElseCanChange
    Pop $0
    ${If} $0 != ""
      ${Log} "$0 The programs of an older install stay in ${OLDER_ADDON_FOLDER}: the part with administrator rights deletes nothing there. They are no longer used, and can be deleted by hand."
      Pop $0
      Return
    ${EndIf}
    Pop $0
  ${EndIf}
  ${Log} "Removing the programs of an older install from ${OLDER_ADDON_FOLDER}"
  Push "${OLDER_ADDON_FOLDER}\InstallVellacordeFSX.exe"
  Call RemoveOlderFile
  Push "${OLDER_ADDON_FOLDER}\UninstallVellacordeFSX.exe"
  Call RemoveOlderFile
  Push "${OLDER_ADDON_FOLDER}\Uninstall.exe"
  Call RemoveOlderFile
  ; What an older uninstaller renamed itself to, to be deleted at a restart that has not come yet.
  Push "${OLDER_ADDON_FOLDER}\Uninstall.exe.old"
  Call RemoveOlderFile
  ClearErrors
  RMDir "${OLDER_ADDON_FOLDER}"
  ${If} ${Errors}
    ${Log} "${OLDER_ADDON_FOLDER} stays: it holds files that are not the add-on's, or files that cannot be deleted."
  ${EndIf}
FunctionEnd

; Deletes the file on the stack, and the temporary file a stopped run of an older setup left
; beside it; a file that cannot be deleted is named in the log, and stays: the programs in use
; there are no hindrance to this install.
Function RemoveOlderFile
  Exch $0
  Push "$0"
  Call RemoveLeftover
  ${If} ${FileExists} "$0"
    ClearErrors
    Delete "$0"
    ${IfThen} ${Errors} ${|} ${Log} "Cannot delete $0, a file of an older install" ${|}
  ${EndIf}
  Pop $0
FunctionEnd

Function .onInit
  Call TakeTheElevatedSwitch
  Call PlacePluginsWhereOnlyAdministratorsWrite
  ${If} $ElevatedCopy = 1
    Call StartTheCopysLog
    !insertmacro LogStart "The setup's part with administrator rights"
    Call RefuseAGivenLog
    Call RefuseWithoutElevation
  ${Else}
    !insertmacro LogStart "Setup of the Vellacorde module"
    ; NSIS has set $INSTDIR from /D= by now; a folder given there may be one that other users
    ; can change, where the elevated uninstaller would be theirs to replace, so it is not
    ; honoured, and the log says so.
    ${If} $INSTDIR != ""
      ${Log} "The add-on's folder is always ${ADDON_FOLDER}, where only administrators can change it: the folder given with /D=, $INSTDIR, was not used."
    ${EndIf}
  ${EndIf}
  Call ReadSimulatorFolder
  Pop $0
  ${If} $0 == ""
    Call CheckSimulatorFolder
    Pop $0
  ${EndIf}
  ${If} $0 != ""
    Push $0
    Call StopBeforeCopying
  ${EndIf}
  ; Our programs stay in a folder of their own, which no standard user can change: the
  ; uninstaller there runs with administrator rights.
  StrCpy $INSTDIR "${ADDON_FOLDER}"
  ; The elevated copy shows no pages: its work is done here, and it ends.
  ; A file that cannot be written aborts it there, with exit code 2.
  ${If} $ElevatedCopy = 1
    Call TakeTheUsersShareSwitches
    Call InstallMachineFiles
    ${Log} "The part with administrator rights has ended."
    SetErrorLevel 0
    Quit
  ${EndIf}
  ; The list is this account's: read by this process, which runs as the user who started the
  ; setup, before the elevated copy changes anything.
  Call TakeTheRepairSwitch
  Call CheckTheAddonList
FunctionEnd

Function .onInstSuccess
  ${Log} "The setup is done."
FunctionEnd

Function .onInstFailed
  ${Log} "The setup ended as failed."
FunctionEnd

; The user's lock comes first, in every run this user started, elevated as a whole or not
; (Lock.nsh); in a split run the module's check too, before anything is written, as the user
; where the module is the user's. The module goes in after the copy has put the programs and
; Windows' entry in place, so that a declined prompt leaves nothing changed.
Section "Vellacorde module"
  Call TakeTheUsersLock
  Call IsElevated
  Pop $0
  ${If} $0 = 1
    Call InstallMachineFiles
  ${Else}
    Call TakeTheUsersShare
    ${If} $ModulesByTheUser = 1
      Call RemoveModuleLeftovers
      Call WaitUntilTheModuleIsFree
    ${EndIf}
    Push "${SETUP_LEFT}"
    Push "$0"
    Push "$EXEPATH"
    Call RunElevatedCopyOrStop
    ${IfThen} $ModulesByTheUser = 1 ${|} Call InstallTheModule ${|}
    ${IfThen} $OlderByTheUser = 1 ${|} Call RemoveTheOlderLayout ${|}
  ${EndIf}
  Call ReleaseTheUsersLock

  ; From the setup's own temporary folder, as the list's check before: the lock is let go by now,
  ; and another setup may be replacing the programs in $INSTDIR, which a running one holds.
  ${Log} "Registering the module in the add-on list of this account"
  File "/oname=$PLUGINSDIR\InstallVellacordeFSX.exe" "${PROGRAMS}\InstallVellacordeFSX.exe"
  !insertmacro RunProgram "$PLUGINSDIR" InstallVellacordeFSX.exe
  ${If} $0 != 0
    Push "The module is in place in $SimulatorFolder\Modules, but it is not registered with the simulator (InstallVellacordeFSX.exe ended with exit code $0, and its own message said why). Once that is put right, run $INSTDIR\InstallVellacordeFSX.exe again."
    Call EndAsNotRegistered
  ${EndIf}
  Call PointTheEntriesAtTheModule
SectionEnd

;;;; The uninstaller. It takes the entry out of the list of the account that started it first, as
;;;; that account, and then, elevated, checks the module and removes it and the add-on's files:
;;;; the list must be written by its own account, and the module's check needs an administrator, so
;;;; the other order would take a second elevation, or a check that cannot see the module. The
;;;; rule at every step is that no list names a module that is gone: a run that stops leaves the
;;;; add-on as it was (UninstallVellacordeFSX.exe failed), or the module in place and no longer
;;;; registered for that account (the module held, or the prompt declined), and a second
;;;; uninstall finishes the job. A run that has the rights does the same in the same order.

!include OtherAccounts.nsh

; Given to the elevated copy of a plain run, which is to remove Uninstall.exe too.
!define REMOVE_THE_UNINSTALLER_SWITCH "/VellacordeRemoveTheUninstaller"
!define MOVEFILE_DELAY_UNTIL_REBOOT 4
Var RemoveTheUninstaller

; Deletes the module, where the simulator's folder is known, by whichever half does Modules, once
; its check has passed. A simulator started since then holds it, and a loaded module cannot be
; deleted, but it can be renamed: it is moved aside under a name of our own (${HELD_PATTERN}),
; which the next setup or uninstall deletes. Not Windows' delete at the next restart: that goes by
; path, as SYSTEM, in a folder that other users may be able to change by then.
Function un.DeleteTheModule
  ${IfThen} $SimulatorFolder == "" ${|} Return ${|}
  ${If} ${FileExists} "$SimulatorFolder\Modules\Vellacorde.dll"
    ${Log} "Deleting $SimulatorFolder\Modules\Vellacorde.dll"
  ${Else}
    ${Log} "$SimulatorFolder\Modules\Vellacorde.dll is gone already."
    Return
  ${EndIf}
  Delete "$SimulatorFolder\Modules\Vellacorde.dll"
  ${IfNot} ${FileExists} "$SimulatorFolder\Modules\Vellacorde.dll"
    Return
  ${EndIf}
  System::Call 'kernel32::GetCurrentProcessId() i .r3'
  StrCpy $4 "$SimulatorFolder\Modules\Vellacorde.dll.$3.held"
  ClearErrors
  Rename "$SimulatorFolder\Modules\Vellacorde.dll" "$4"
  ${IfNot} ${Errors}
    StrCpy $3 "Flight Simulator X was started during the uninstall and holds the module, which was moved aside, as $4. Its entry is out of the add-on list, so the simulator will not load it again; the next setup or uninstall deletes it, or delete it by hand once the simulator is closed."
    ${Log} "$3"
    MessageBox MB_OK|MB_ICONINFORMATION "$3" /SD IDOK
    SetErrorLevel ${RESTART_NEEDED}
  ${Else}
    StrCpy $3 "The module's entry is out of the add-on list, but $SimulatorFolder\Modules\Vellacorde.dll can be neither deleted nor moved aside. Delete it by hand."
    ${Log} "$3"
    MessageBox MB_OK|MB_ICONSTOP "$3" /SD IDOK
    SetErrorLevel ${FAILED}
  ${EndIf}
FunctionEnd

; What an uninstall that stops because another account can change Modules has left.
!define UNINSTALL_LEFT_FOR_THE_RIGHTS "The module's entry is out of the add-on list of this account, so the simulator no longer loads it, but the module and the add-on's files were kept: run the uninstaller again once only administrators can change that folder, or as a user who can write $SimulatorFolder\Modules"

; What needs an administrator, after the entry is out: the module too, unless it is the user's
; (the user's share, above). The simulator may have been started since the module's check: its
; entry is out of the list, so it is not loaded again, and the module is moved aside
; (un.DeleteTheModule). The lock between setups is held here, by the process that deletes the
; files (as InstallMachineFiles says).
Function un.RemoveMachineFiles
  Call un.TakeTheSetupLock
  Call un.RemoveLeftovers
  ${If} $ModulesByTheUser <> 1
  ${AndIf} $SimulatorFolder != ""
    ; Only where a file of ours is left there: an uninstall before this one, or one killed after
    ; the module went, may have deleted the check's program too, and nothing is to be changed.
    ${If} ${FileExists} "$SimulatorFolder\Modules\Vellacorde.dll*"
      Push "${UNINSTALL_LEFT_FOR_THE_RIGHTS}"
      Push "$SimulatorFolder\Modules"
      Call un.StopIfAnotherAccountCanChange
      Call un.WaitUntilTheModuleIsFree
      Call un.RemoveModuleLeftovers
    ${EndIf}
    Call un.DeleteTheModule
  ${EndIf}
  Call un.ScanTheOtherAccounts
  ${Log} "Deleting the programs in $INSTDIR and the entry in Windows' list of programs"
  Delete "$INSTDIR\InstallVellacordeFSX.exe"
  Delete "$INSTDIR\UninstallVellacordeFSX.exe"
  Delete "$INSTDIR\ScanOtherAccounts.exe"
  Delete "$INSTDIR\CheckFolderRights.exe"
  ; Kept, since testing the error flag clears it.
  StrCpy $3 0
  ClearErrors
  Delete "$INSTDIR\Uninstall.exe"
  ${IfThen} ${Errors} ${|} StrCpy $3 1 ${|}
  ${If} $3 = 1
  ${AndIf} $RemoveTheUninstaller = 1
    ; The elevated copy of a plain run, which its starter ran from the temporary folder so that
    ; nothing would stay. A running program cannot be deleted, so it and the folder go at the next
    ; restart; renamed first (Windows renames a running program, Wine does not), so that an install
    ; made before then keeps its Uninstall.exe.
    StrCpy $3 "$INSTDIR\Uninstall.exe.old"
    Delete $3
    ClearErrors
    Rename "$INSTDIR\Uninstall.exe" $3
    ${IfThen} ${Errors} ${|} StrCpy $3 "$INSTDIR\Uninstall.exe" ${|}
    System::Call 'kernel32::MoveFileExW(w r3, p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
    ; This copy's log too, once its starter has read it, and the folder of logs.
    System::Call 'kernel32::MoveFileExW(w "$LogFile", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
    System::Call 'kernel32::MoveFileExW(w "${ELEVATED_LOGS}", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR", p 0, i ${MOVEFILE_DELAY_UNTIL_REBOOT}) i'
    ${Log} "$3, the running uninstaller, and its folder are deleted at the next restart."
  ${ElseIf} $3 = 1
    ${Log} "$INSTDIR\Uninstall.exe and its folder stay: the uninstaller runs from there (_?=), and a running program cannot delete itself."
  ${EndIf}
  SetRegView 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  SetRegView default
  Call un.ReleaseTheSetupLock
  ; After the lock, whose file is in it. A setup that takes the lock in between finds the folder
  ; gone and makes it again (Lock.nsh), or keeps it.
  RMDir "$INSTDIR"
  Call un.NameTheOtherAccountsThatListTheModule
FunctionEnd

; The simulator's folder the setup used, as Windows' entry records it; without the entry (an
; uninstall that stopped after taking it out, or a setup stopped before writing it), the one the
; registry names now.
Function un.ReadRecordedSimulatorFolder
  SetRegView 32
  ReadRegStr $SimulatorFolder HKLM "${UNINSTALL_KEY}" "${SIMULATOR_FOLDER_VALUE}"
  SetRegView default
  ${If} $SimulatorFolder == ""
    Call un.ReadSimulatorFolder
    Pop $0
    ${If} $0 != ""
      ; Nothing names a module then: the add-on's own files can still go.
      ${Log} "$0 The uninstaller removes only the add-on's own files in $INSTDIR."
    ${EndIf}
  ${EndIf}
FunctionEnd

; The uninstaller lives in the add-on's folder, so $INSTDIR is that folder.
Function un.onInit
  Call un.TakeTheElevatedSwitch
  ${If} $ElevatedCopy = 1
    ; Its own folder, whatever folder its command line names (_?=).
    StrCpy $INSTDIR "${ADDON_FOLDER}"
  ${EndIf}
  Call un.PlacePluginsWhereOnlyAdministratorsWrite
  ${If} $ElevatedCopy = 1
    Call un.StartTheCopysLog
    !insertmacro LogStart "The uninstall's part with administrator rights"
    Call un.RefuseAGivenLog
    Call un.RefuseWithoutElevation
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${REMOVE_THE_UNINSTALLER_SWITCH}" $1
    ${IfNot} ${Errors}
      StrCpy $RemoveTheUninstaller 1
    ${EndIf}
  ${Else}
    !insertmacro LogStart "Uninstall of the Vellacorde module"
  ${EndIf}
  Call un.ReadRecordedSimulatorFolder
  ${If} $ElevatedCopy = 1
    Call un.TakeTheUsersShareSwitches
    Call un.RemoveMachineFiles
    ${Log} "The part with administrator rights has ended."
    ; Quit's own exit code is 2; unless the module was left to a restart, or could not be deleted.
    GetErrorLevel $0
    ${IfThen} $0 = -1 ${|} SetErrorLevel 0 ${|}
    Quit
  ${EndIf}
FunctionEnd

Function un.onUninstSuccess
  ${Log} "The uninstall is done."
FunctionEnd

Function un.onUninstFailed
  ${Log} "The uninstall ended as failed."
FunctionEnd

Section "Uninstall"
  ${If} ${FileExists} "$INSTDIR\UninstallVellacordeFSX.exe"
    ${Log} "Removing the module's entry from the add-on list of this account"
    !insertmacro RunProgram "$INSTDIR" UninstallVellacordeFSX.exe
    ${If} $0 != 0
      ; Without its module a listed entry would make the simulator look for it at every start.
      StrCpy $3 "The module is still registered with the simulator, so it was kept in $SimulatorFolder\Modules (UninstallVellacordeFSX.exe ended with exit code $0, and its own message said why). Once that is put right, run this uninstaller again."
      ${FailNow} "$3" "" Abort
    ${EndIf}
  ${Else}
    ; An uninstall deletes the program only once the entry is out.
    ${Log} "$INSTDIR\UninstallVellacordeFSX.exe is gone: an uninstall before this one took the module's entry out of its account's add-on list, and then deleted it."
  ${EndIf}
  ; As the setup's section: the user's lock, and where the module is the user's, its check before
  ; the copy starts and its delete once the copy has removed the rest.
  Call un.TakeTheUsersLock
  Call un.IsElevated
  Pop $0
  ${If} $0 = 1
    Call un.RemoveMachineFiles
  ${Else}
    Call un.TakeTheUsersShare
    ${If} $ModulesByTheUser = 1
      Call un.WaitUntilTheModuleIsFree
    ${EndIf}
    ; Started in place: a plain run would copy itself to the temporary folder, where the user
    ; could change it, and return at once, without the copy's exit code. This process is such a
    ; copy when it runs from elsewhere, and then the elevated one removes Uninstall.exe as well.
    Push "${UNINSTALL_LEFT}"
    ${If} $EXEDIR == $INSTDIR
      Push "$0_?=$INSTDIR"
    ${Else}
      Push "$0${REMOVE_THE_UNINSTALLER_SWITCH} _?=$INSTDIR"
    ${EndIf}
    Push "$INSTDIR\Uninstall.exe"
    Call un.RunElevatedCopyOrStop
    ${If} $ModulesByTheUser = 1
      Call un.RemoveModuleLeftovers
      Call un.DeleteTheModule
    ${EndIf}
  ${EndIf}
  Call un.ReleaseTheUsersLock
SectionEnd
