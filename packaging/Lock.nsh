; The lock between runs of the setup and its uninstaller: two of them at once, setups or uninstalls,
; take turns. Without it, a second setup found the first one's files open and blamed the simulator,
; and an uninstall run beside a setup took away what the setup said it had put in place.
;
; Who holds it: the process that writes the files, from before it removes what a stopped run left
; and checks the module, to the end of its files: the elevated copy when the run is split
; (Elevation.nsh), or the one process of a run that has the rights. A process that starts another
; to do that work must not take it itself: it would wait on its own child.
;
; The lock is a file in the add-on's folder under Program Files, Setup.lock, which the
; holder keeps open without sharing it: while it is open, no one else can open it at all. Only
; administrators can create files in that folder, and the file's own descriptor, not inherited,
; grants only Administrators and SYSTEM, so no standard user can take it and stop every setup. (A
; mutex in the Global\ namespace could be made by any account first; a private namespace would
; keep that out, but Wine 8's CreatePrivateNamespaceW ends the process.) The file goes when its
; handle is closed (FILE_FLAG_DELETE_ON_CLOSE), which Windows does for a holder that ends in any
; way, failed or killed; one left by a power cut is there without a holder, and this run takes it,
; says so, and carries on, having removed what that one left.
;
; Before a first install the folder does not exist: each setup makes it (CreateDirectory, which
; one of them does and the other finds done) and then opens the file, creating it if need be, in
; one call without sharing, which the file system gives to one of them alone: the other waits. An
; uninstall that removes the folder between the two calls makes the open fail with "path not
; found", and the setup makes the folder again.
;
; The user's lock: where the user who started the run can write the simulator's Modules, the
; starting process, which runs as that user, puts the module in place or deletes it itself
; (Replace.nsh), and takes this lock around it: a file of the same kind in that user's temporary
; folder, VellacordeSetup.lock, which only that user (and administrators) can write. So two runs
; started by one user take turns over the module as over every other file; runs of two users over
; one Modules take the replace's own turns (each file old or new, whole). The user's lock is taken
; before the starter starts its elevated copy, which takes the lock above, always in that order,
; and never the other way round, so no two runs wait on each other.
;
; Needs the log (${Log}) and ${ADDON_FOLDER}: that folder, whatever $INSTDIR an uninstaller
; started elsewhere has.

!define SETUP_LOCK "${ADDON_FOLDER}\Setup.lock"
; Full control for Administrators and SYSTEM alone, protected from what the folder would pass on.
!define SETUP_LOCK_SECURITY "D:P(A;;FA;;;BA)(A;;FA;;;SY)"
!define /math SETUP_LOCK_READ_WRITE ${GENERIC_READ} | ${GENERIC_WRITE}
!define /math SETUP_LOCK_ACCESS ${SETUP_LOCK_READ_WRITE} | ${DELETE}
!define OPEN_ALWAYS 4
!define FILE_FLAG_DELETE_ON_CLOSE 0x04000000
!define /math SETUP_LOCK_FLAGS ${FILE_ATTRIBUTE_NORMAL} | ${FILE_FLAG_DELETE_ON_CLOSE}
; SECURITY_ATTRIBUTES: a DWORD, a pointer and a BOOL, each in a pointer's room.
!define /math SECURITY_ATTRIBUTES_SIZE ${NSIS_PTR_SIZE} * 3
; A silent run waits this long for another setup or uninstall, which takes seconds unless it waits
; for its user, and then ends as failed.
!define SETUP_LOCK_SILENT_WAIT_S 60

!define USERS_LOCK "$TEMP\VellacordeSetup.lock"

Var SetupLock
Var UsersLock

!macro LockFunctions prefix
  ; The lock between setups, once this process holds it, into $SetupLock.
  Function ${prefix}TakeTheSetupLock
    Push "${SETUP_LOCK_SECURITY}"
    Push "${ADDON_FOLDER}"
    Push "${SETUP_LOCK}"
    Call ${prefix}TakeALock
    Pop $SetupLock
  FunctionEnd

  ; The user's lock, once this process holds it, into $UsersLock; its descriptor is the one the
  ; user's temporary folder passes on.
  Function ${prefix}TakeTheUsersLock
    Push ""
    Push "$TEMP"
    Push "${USERS_LOCK}"
    Call ${prefix}TakeALock
    Pop $UsersLock
  FunctionEnd

  ; Takes the lock file on the stack's top, in the folder below it (made if need be), with the
  ; descriptor below that (empty: the folder's), and pushes its handle once this process holds it.
  ; Interactive, a user is asked to let the other run finish and press Retry, or Cancel, which ends
  ; the run with nothing changed; silent, it waits up to the bound above, and ends as failed after.
  Function ${prefix}TakeALock
    Exch $5 ; the lock's path
    Exch
    Exch $6 ; its folder
    Exch 2
    Exch $7 ; its descriptor
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    StrCpy $1 0
    ${If} $7 != ""
      System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w r7, i 1, *p .r1, p 0) i .r0 ?e'
      Pop $2
      ${If} $0 = 0
        StrCpy $0 "Cannot make the security descriptor of the lock between setups, $5 (error $2). Nothing was changed."
        ${FailNow} "$0" "" Quit
      ${EndIf}
    ${EndIf}
    System::Call '*(i ${SECURITY_ATTRIBUTES_SIZE}, p r1, i 0) p .r2'
    StrCpy $3 0 ; the seconds waited
    ${Do}
      ClearErrors
      CreateDirectory "$6"
      ${If} ${Errors}
        StrCpy $0 "Cannot make the folder $6, which holds the lock between setups. Nothing was changed."
        ${FailNow} "$0" "" Quit
      ${EndIf}
      System::Call 'kernel32::CreateFileW(w r5, i ${SETUP_LOCK_ACCESS}, i 0, p r2, i ${OPEN_ALWAYS}, i ${SETUP_LOCK_FLAGS}, p 0) p .r0 ?e'
      Pop $4
      ${If} $0 P<> ${INVALID_HANDLE_VALUE}
        StrCpy $7 $0
        ${If} $4 = ${ERROR_ALREADY_EXISTS}
          ${Log} "The setup or uninstall before this one did not finish: the computer stopped during it."
        ${EndIf}
        ${Break}
      ${EndIf}
      ${If} $4 = ${ERROR_PATH_NOT_FOUND}
        ; An uninstall removed the folder after CreateDirectory.
        ${Continue}
      ${EndIf}
      ; Open elsewhere (32), or going with the handle of the holder that let go (5).
      ${If} $4 <> ${ERROR_SHARING_VIOLATION}
      ${AndIf} $4 <> ${ERROR_ACCESS_DENIED}
        StrCpy $0 "Cannot open the lock between setups, $5 (error $4). Nothing was changed."
        ${FailNow} "$0" "" Quit
      ${EndIf}
      Sleep 1000
      ${If} $3 = 0
        ${Log} "Another setup or uninstall of the Vellacorde module is running."
      ${EndIf}
      IntOp $3 $3 + 1
      ${If} ${Silent}
        ${If} $3 < ${SETUP_LOCK_SILENT_WAIT_S}
          ${Continue}
        ${EndIf}
        ${Log} "Nothing was changed: another setup or uninstall of the Vellacorde module ran for more than ${SETUP_LOCK_SILENT_WAIT_S} seconds, as long as a silent run waits for it. Exit code ${FAILED}."
        SetErrorLevel ${FAILED}
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Another setup or uninstall of the Vellacorde module is running. Let it finish, then press Retry." IDRETRY retry
      ${Log} "Cancelled; nothing was changed. Exit code ${CANCELLED}."
      SetErrorLevel ${CANCELLED}
      Quit
      retry:
      ${Log} "Retry"
    ${Loop}
    System::Free $2
    ${If} $1 P<> 0
      System::Call 'kernel32::LocalFree(p r1)'
    ${EndIf}
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    ; Left: $7's, $5's and $6's own values, from the top.
    Exch
    Pop $5
    Exch
    Pop $6
    Exch $7
  FunctionEnd

  ; Lets the next setup or uninstall go on; the file goes with the handle. The log's line comes
  ; first, so that the lines of runs side by side show that each one's files were done before the
  ; next began.
  Function ${prefix}ReleaseTheSetupLock
    ${Log} "Done with the files: the next setup or uninstall may go on."
    System::Call 'kernel32::CloseHandle(p $SetupLock)'
  FunctionEnd

  ; Lets the user's next run go on.
  Function ${prefix}ReleaseTheUsersLock
    System::Call 'kernel32::CloseHandle(p $UsersLock)'
  FunctionEnd
!macroend
