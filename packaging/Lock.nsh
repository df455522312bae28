; The lock between runs of the setup and its uninstaller: two of them at once, setups or uninstalls,
; take turns. Without it, a second setup found the first one's files open and blamed the simulator,
; and an uninstall run beside a setup took away what the setup said it had put in place.
;
; Who holds it: the process that writes the files, from before it removes what a stopped run left
; and checks the module, to the end of its files: the elevated copy when the run is split
; (Elevation.nsh), or the one process of a run that has the rights. A process that starts another
; to do that work must not take it itself: it would wait on its own child.
;
; The mutex is in the Global\ namespace, as two sessions of one computer share the simulator's
; folder, and it carries a security descriptor of its own: with Windows' default one, another
; account's setup, or one at another elevation level, cannot open it. Authenticated users may wait
; on it and release it (SYNCHRONIZE | MUTEX_MODIFY_STATE), and its medium integrity label lets an
; unelevated setup do so with one that an elevated setup made. A refusal to open it (error 5), as a
; mutex made some other way gives, still means that another setup holds it.
;
; A holder that ended without releasing it, stopped or failed, leaves it abandoned, which counts as
; taken: this run carries on, having removed what that one left.
;
; Needs the log (${Log}).

!define SETUP_LOCK "Global\VellacordeFSX.Setup"
!define SETUP_LOCK_SECURITY "D:(A;;0x00100001;;;AU)S:(ML;;NW;;;ME)"
!define /math SETUP_LOCK_ACCESS ${SYNCHRONIZE} | 1 ; MUTEX_MODIFY_STATE
; SECURITY_ATTRIBUTES: a DWORD, a pointer and a BOOL, each in a pointer's room.
!define /math SECURITY_ATTRIBUTES_SIZE ${NSIS_PTR_SIZE} * 3
; A silent run waits this long for another setup or uninstall, which takes seconds unless it waits
; for its user, and then ends as failed.
!define SETUP_LOCK_SILENT_WAIT_S 60

Var SetupLock

!macro LockFunctions prefix
  ; Returns once this process holds the lock. Interactive, a user is asked to let the other run
  ; finish and press Retry, or Cancel, which ends the run with nothing changed; silent, it waits up
  ; to the bound above, and ends as failed after it.
  Function ${prefix}TakeTheSetupLock
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    System::Call 'advapi32::ConvertStringSecurityDescriptorToSecurityDescriptorW(w "${SETUP_LOCK_SECURITY}", i 1, *p .r1, p 0) i .r0 ?e'
    Pop $2
    ${If} $0 = 0
      StrCpy $0 "Cannot make the security descriptor of the lock between setups, ${SETUP_LOCK} (error $2). Nothing was changed."
      ${Log} "$0"
      MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
      SetErrorLevel ${FAILED}
      Quit
    ${EndIf}
    System::Call '*(i ${SECURITY_ATTRIBUTES_SIZE}, p r1, i 0) p .r2'
    StrCpy $3 0 ; the seconds waited
    ${Do}
      System::Call 'kernel32::CreateMutexExW(p r2, w "${SETUP_LOCK}", i 0, i ${SETUP_LOCK_ACCESS}) p .r0 ?e'
      Pop $4
      ${If} $0 P<> 0
        System::Call 'kernel32::WaitForSingleObject(p r0, i 1000) i .r4'
        ${If} $4 = ${WAIT_OBJECT_0}
        ${OrIf} $4 = ${WAIT_ABANDONED}
          StrCpy $SetupLock $0
          ${If} $4 = ${WAIT_ABANDONED}
            ${Log} "The setup or uninstall before this one did not finish: it was stopped, or it failed."
          ${EndIf}
          ${Break}
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p r0)'
      ${ElseIf} $4 = 5
        Sleep 1000
      ${Else}
        StrCpy $0 "Cannot open the lock between setups, ${SETUP_LOCK} (error $4). Nothing was changed."
        ${Log} "$0"
        MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
        SetErrorLevel ${FAILED}
        Quit
      ${EndIf}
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
    System::Call 'kernel32::LocalFree(p r1)'
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; Lets the next setup or uninstall go on. From the thread that took it: a mutex belongs to a
  ; thread, and NSIS runs the sections in one of their own. The log's line comes first, so that
  ; the lines of runs side by side show that each one's files were done before the next began.
  Function ${prefix}ReleaseTheSetupLock
    ${Log} "Done with the files: the next setup or uninstall may go on."
    System::Call 'kernel32::ReleaseMutex(p $SetupLock)'
    System::Call 'kernel32::CloseHandle(p $SetupLock)'
  FunctionEnd
!macroend
