; The elevated half. The setup and its uninstaller start with the rights of whoever started them
; (RequestExecutionLevel user), own the window, and run our programs, so that the module is
; registered in the add-on list of the account that plays, not of the account whose password was
; typed at the elevation prompt. What needs an administrator (the programs in the add-on's folder
; under Program Files and Windows' entry; the module and its check too, where only administrators
; can write the simulator's Modules, which the script asks of Windows) an elevated copy of the
; same program does: started with
; ShellExecuteExW's "runas", waited for, its exit code read. A process that is elevated already
; does everything itself, with no second prompt.
;
; The copy is told everything on its command line, never through the environment: an elevated
; process gets its own account's environment, not its starter's. Nothing it is told there is a path
; it opens: its folder is the add-on's, under Program Files, and its log a file of its own there
; (Log.nsh). Its switch, /VellacordeElevated, is the setup's own and no interface for anyone else;
; given with a log after it (=<file>), as an earlier setup passed one, it changes nothing and says
; so. The copy shows no pages: it works from .onInit and quits, and shows only its own boxes (the
; module's Retry and Cancel). Started by hand without administrator rights it says so and changes
; nothing; the check is the token's elevation, not the account's groups, since an administrator's
; unelevated token is in the Administrators group too. A setup built for the tests
; (-DTEST_ELEVATION_UNCHECKED) skips that one check: Wine has no real elevation, and its "runas"
; child keeps the limited token it was started with.

!define ELEVATED_SWITCH "/VellacordeElevated"
!define TokenElevation 20
!define SEE_MASK_NOCLOSEPROCESS 0x40
!define FORMAT_MESSAGE_SYSTEM_TEXT 0x1200 ; FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS

; 1 when this process is the elevated copy.
Var ElevatedCopy
; What came after the copy's switch: nothing, unless the copy was given a log to write.
Var ElevatedLogGiven

!macro ElevationFunctions prefix
  ; Pushes 1 when this process's token is elevated, else 0.
  Function ${prefix}IsElevated
    Push $0
    Push $1
    Push $2
    StrCpy $2 0
    System::Call 'advapi32::OpenProcessToken(p -1, i ${TOKEN_QUERY}, *p .r1) i .r0'
    ${If} $0 <> 0
      System::Call 'advapi32::GetTokenInformation(p r1, i ${TokenElevation}, *i .r2, i 4, *i .r0) i .r0'
      ${IfThen} $0 = 0 ${|} StrCpy $2 0 ${|}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    StrCpy $0 $2
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Whether this process was started as the elevated copy, into $ElevatedCopy, and what came
  ; after its switch. No plug-in is called here: $PLUGINSDIR is not set yet.
  Function ${prefix}TakeTheElevatedSwitch
    Push $0
    StrCpy $ElevatedCopy 0
    StrCpy $LogMayCreate 1
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "${ELEVATED_SWITCH}" $ElevatedLogGiven
    ${IfNot} ${Errors}
      StrCpy $ElevatedCopy 1
    ${EndIf}
    Pop $0
  FunctionEnd

  ; Before the first plug-in: NSIS unpacks its plug-ins (System.dll, nsExec.dll) into $PLUGINSDIR,
  ; a folder in $TEMP, which for SYSTEM, as deployment tools run setups, is %WINDIR%\Temp, where
  ; every user can write. A process that can create a folder in the 32-bit Program Files (asked of
  ; Windows by trying: GetTempFileName makes a file there) unpacks them into a folder of its own
  ; made there instead, which NSIS deletes at the end; one that cannot runs as a standard user,
  ; whose own $TEMP is its own. Beside the add-on's folder, not in it: a setup that stops before
  ; it installs anything leaves no folder of ours, and NSIS deletes $PLUGINSDIR only after the
  ; last point where the setup could remove the folder around it. The elevated copy must be able
  ; to: otherwise it stops, with a box alone, since it has no safe place for a log.
  ;
  ; The folder is <a name GetTempFileName reserved>.d. CreateDirectory does not say whether the
  ; folder was there already, and two setups started together can be given the same name once the
  ; first has let its reserved file go; so a run owns the folder once it has moved its reserved
  ; file into it as "owner", which a move refuses to do twice, and another run tries another name.
  Function ${prefix}PlacePluginsWhereOnlyAdministratorsWrite
    Push $0
    Push $1
    StrCpy $1 0
    ${Do}
      IntOp $1 $1 + 1
      ClearErrors
      GetTempFileName $0 "$PROGRAMFILES32"
      ${IfThen} ${Errors} ${|} ${Break} ${|}
      CreateDirectory "$0.d"
      Rename "$0" "$0.d\owner"
      ${IfNot} ${Errors}
        StrCpy $0 "$0.d"
        ${Break}
      ${EndIf}
      Delete "$0"
      SetErrors
    ${LoopWhile} $1 < 10
    Pop $1
    ${If} ${Errors}
      ${If} $ElevatedCopy = 1
        MessageBox MB_OK|MB_ICONSTOP "$EXEFILE was started as the part of the setup that needs administrator rights (${ELEVATED_SWITCH}), but it cannot write into $PROGRAMFILES32. Nothing was changed. Start the setup itself, without that switch: it asks for the rights it needs." /SD IDOK
        SetErrorLevel ${FAILED}
        Quit
      ${EndIf}
    ${Else}
      UnsafeStrCpy $PLUGINSDIR $0
    ${EndIf}
    Pop $0
  FunctionEnd

  ; In the elevated copy, once its plug-ins are in place: its log is a file of its own in the
  ; add-on's folder (Log.nsh), and the files of copies that have ended and been read go.
  Function ${prefix}StartTheCopysLog
    Push $0
    Push $1
    Push $2
    Push $3
    System::Call 'kernel32::GetCurrentProcessId() i .r0'
    CreateDirectory "${ELEVATED_LOGS}"
    StrCpy $LogFile "${ELEVATED_LOGS}\$0.log"
    FindFirst $1 $2 "${ELEVATED_LOGS}\*.log"
    ${DoWhile} $2 != ""
      StrCpy $2 $2 -4
      ${If} $2 != $0
        System::Call 'kernel32::OpenProcess(i ${SYNCHRONIZE}, i 0, i r2) p .r3'
        ${If} $3 P= 0
          Delete "${ELEVATED_LOGS}\$2.log"
        ${Else}
          System::Call 'kernel32::CloseHandle(p r3)'
        ${EndIf}
      ${EndIf}
      FindNext $1 $2
    ${Loop}
    FindClose $1
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; In the elevated copy: stops, having changed nothing, when it was given a log to write.
  Function ${prefix}RefuseAGivenLog
    ${If} $ElevatedLogGiven != ""
      Push $0
      StrCpy $0 "$EXEFILE was started as the part of the setup that needs administrator rights with a log named on its command line ($ElevatedLogGiven), which it does not open: a file named by whoever started it may be anyone's. Nothing was changed."
      ${FailNow} "$0" "" Quit
    ${EndIf}
  FunctionEnd

  ; In the elevated copy: stops, having changed nothing, when this process is not elevated.
  Function ${prefix}RefuseWithoutElevation
    !ifndef TEST_ELEVATION_UNCHECKED
      Push $0
      Call ${prefix}IsElevated
      Pop $0
      ${If} $0 = 0
        StrCpy $0 "$EXEFILE was started as the part of the setup that needs administrator rights (${ELEVATED_SWITCH}), but it has none. Nothing was changed. Start the setup itself, without that switch: it asks for the rights it needs."
        ${FailNow} "$0" "" Quit
      ${EndIf}
      Pop $0
    !endif
  FunctionEnd

  ; Starts the elevated copy, the program on the stack's top with the parameters below it (the
  ; switch and the log are added), waits for it to end, and pushes its exit code; or
  ; "cancelled" when the user declined the prompt, or "error N" with the system's error.
  Function ${prefix}RunElevatedCopy
    Exch $0
    Exch
    Exch $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    ${IfThen} ${Silent} ${|} StrCpy $1 "/S $1" ${|}
    StrCpy $1 '${ELEVATED_SWITCH} $1'
    ${Log} "Starting the part that needs administrator rights: $0 $1"
    ; The strings live in blocks of their own until the copy has started, and are taken from
    ; registers: the parameters hold quotes, which would end a string of the call's own.
    StrCpy $3 "runas"
    System::Call '*(&w${NSIS_MAX_STRLEN} r3) p .r3'
    System::Call '*(&w${NSIS_MAX_STRLEN} r0) p .r4'
    System::Call '*(&w${NSIS_MAX_STRLEN} r1) p .r5'
    ; SHELLEXECUTEINFOW, with hProcess last.
    System::Call '*(&l4, i ${SEE_MASK_NOCLOSEPROCESS}, p $HWNDPARENT, p r3, p r4, p r5, p 0, i ${SW_SHOWNORMAL}, p 0, p 0, p 0, p 0, i 0, p 0, p 0) p .r2'
    System::Call 'shell32::ShellExecuteExW(p r2) i .r0 ?e'
    Pop $1
    ${If} $0 <> 0
      System::Call '*$2(i, i, p, p, p, p, p, i, p, p, p, p, i, p, p .r0)'
      ${If} $0 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r0, i ${INFINITE}) i'
        System::Call 'kernel32::GetExitCodeProcess(p r0, *i .r1) i'
        ; With the handle still open, so that no process takes the copy's ID before its lines
        ; are read (Log.nsh).
        System::Call 'kernel32::GetProcessId(p r0) i .r6'
        Push "${ELEVATED_LOGS}\$6.log"
        Call ${prefix}AppendTheCopysLog
        System::Call 'kernel32::CloseHandle(p r0)'
      ${Else}
        ; Windows started nothing it could wait for, which it does not do for a program.
        StrCpy $1 "error 0"
      ${EndIf}
    ${ElseIf} $1 = ${ERROR_CANCELLED}
      StrCpy $1 "cancelled"
    ${Else}
      StrCpy $1 "error $1"
    ${EndIf}
    System::Free $2
    System::Free $3
    System::Free $4
    System::Free $5
    StrCpy $0 $1
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Runs the elevated copy (the program on the stack's top, its parameters below it, and below
  ; them what a run that stops here has left, for the message) and returns when it has ended with
  ; 0, or with 3010 (done, the module to be deleted at the next restart), whose code it keeps.
  ; Otherwise the run stops: with the copy's exit code, the copy having said why; with 1 when
  ; the user declined the prompt; and with 2 when the copy could not be started.
  Function ${prefix}RunElevatedCopyOrStop
    Exch 2
    Exch $2
    Exch 2
    Call ${prefix}RunElevatedCopy
    Exch $0
    Push $1
    ${If} $0 == "cancelled"
      StrCpy $1 "The prompt for administrator rights was declined. $2."
      ${Log} "$1 Exit code ${CANCELLED}."
      MessageBox MB_OK|MB_ICONEXCLAMATION "$1" /SD IDOK
      SetErrorLevel ${CANCELLED}
      Abort "Cancelled"
    ${EndIf}
    StrCpy $1 $0 6
    ${If} $1 == "error "
      StrCpy $1 $0 "" 6
      ; The system's words for it, without their CR LF.
      System::Call 'kernel32::FormatMessageW(i ${FORMAT_MESSAGE_SYSTEM_TEXT}, p 0, i r1, i 0, w .r1, i ${NSIS_MAX_STRLEN}, p 0) i'
      StrCpy $1 $1 -2
      StrCpy $1 "The part of the setup that needs administrator rights could not be started ($0: $1). $2."
      ${FailNow} "$1" " Exit code ${FAILED}." Abort
    ${EndIf}
    ${Log} "The part with administrator rights ended with exit code $0"
    ${If} $0 = ${RESTART_NEEDED}
      SetErrorLevel ${RESTART_NEEDED}
    ${ElseIf} $0 <> 0
      SetErrorLevel $0
      Abort "Stopped"
    ${EndIf}
    Pop $1
    Pop $0
    Pop $2
  FunctionEnd
!macroend
!insertmacro ElevationFunctions ""
!insertmacro ElevationFunctions "un."
