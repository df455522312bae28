; The replace: every file the setup puts in place is written beside its target under a temporary
; name, in the same folder, put on the disk, and then moved over the target in one step. NSIS's
; File and WriteUninstaller open their target with CREATE_ALWAYS, which empties it at once, and
; unpacking a solid archive keeps it empty for seconds: stopped then, by End task, a crash or a
; power cut, a setup left an empty module that the simulator tried to load at every start.
;
; What it covers: at every moment the target is the old file whole or the new one whole, and at
; most one temporary file is left beside it, which the next run removes. The flush comes before
; the move, so that after a power cut the name never points at data that was not yet written; the
; move itself goes through to the disk before MoveFileExW returns (MOVEFILE_WRITE_THROUGH). What it
; does not cover: a disk that loses what it said it had written.
;
; Needs the log (${Log}), $SimulatorFolder (empty when an uninstaller does not know it) and
; $INSTDIR.

!define REPLACE_SUFFIX ".new"
; A held module moved aside: Vellacorde.dll.<process ID of the uninstall>.held.
!define HELD_PATTERN "Vellacorde.dll.*.held"
!define /math MOVE_REPLACING 1 | 8 ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
; As the programs' own replace: a virus scanner or an indexer holds a fresh file for a moment.
!define REPLACE_TRIES 6
!define REPLACE_PAUSE_MS 100

; Ends the setup as failed, with the reason on the stack in a message and in the log.
Function FailToReplace
  Exch $0
  ${FailNow} "$0" " Exit code ${FAILED}." Quit
FunctionEnd

; Moves <target>.new over the target, once it is on the disk. Takes the target and then the text
; of the box that asks to close what holds it (empty: a text that names the file), and returns
; only once it is replaced. When the move is refused for longer than a moment (the simulator
; loaded the module after the setup's check, or someone runs one of our programs), a user is
; asked to close it and press Retry, which keeps the temporary file and tries again; Cancel, or a
; silent run, removes the temporary file and ends the setup with the old file in place.
Function ReplaceFromTemporary
  Exch $1 ; the text of the box
  Exch
  Exch $0 ; the target
  Push $2
  Push $3
  Push $4
  ${If} $1 == ""
    StrCpy $1 "$0 is in use, and it cannot be replaced while a program holds it. Close that program, then press Retry."
  ${EndIf}
  System::Call 'kernel32::CreateFileW(w "$0${REPLACE_SUFFIX}", i ${GENERIC_WRITE}, i ${SHARE_READ_WRITE}, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .r2 ?e'
  Pop $3
  ${If} $2 P= ${INVALID_HANDLE_VALUE}
    Delete "$0${REPLACE_SUFFIX}"
    Push "Cannot open $0${REPLACE_SUFFIX} to put it on the disk (error $3). $0 is the one before, unchanged."
    Call FailToReplace
  ${EndIf}
  System::Call 'kernel32::FlushFileBuffers(p r2) i .r4 ?e'
  Pop $3
  System::Call 'kernel32::CloseHandle(p r2)'
  ${If} $4 = 0
    Delete "$0${REPLACE_SUFFIX}"
    Push "Cannot put $0${REPLACE_SUFFIX} on the disk (error $3). $0 is the one before, unchanged."
    Call FailToReplace
  ${EndIf}
  StrCpy $4 1
  ${Do}
    System::Call 'kernel32::MoveFileExW(w "$0${REPLACE_SUFFIX}", w "$0", i ${MOVE_REPLACING}) i .r2 ?e'
    Pop $3
    ${If} $2 <> 0
      ${Break}
    ${EndIf}
    ; Windows says 5 or 32 for a file that is held, Wine 5.
    ${If} $3 <> 5
    ${AndIf} $3 <> 32
      Delete "$0${REPLACE_SUFFIX}"
      Push "Cannot move $0${REPLACE_SUFFIX} over $0 (error $3). $0 is the one before, unchanged."
      Call FailToReplace
    ${EndIf}
    ${If} $4 < ${REPLACE_TRIES}
      IntOp $4 $4 + 1
      Sleep ${REPLACE_PAUSE_MS}
      ${Continue}
    ${EndIf}
    ${Log} "$0 is in use (error $3), so $0${REPLACE_SUFFIX} cannot be moved over it"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$1" /SD IDCANCEL IDRETRY retry
    Delete "$0${REPLACE_SUFFIX}"
    ${If} ${Silent}
      ${Log} "$0 is the one before, unchanged: it is in use, and a silent run does not wait. Exit code ${FAILED}."
      SetErrorLevel ${FAILED}
    ${Else}
      ${Log} "Cancelled; $0 is the one before, unchanged. Exit code ${CANCELLED}."
      SetErrorLevel ${CANCELLED}
    ${EndIf}
    Quit
    retry:
    ${Log} "Retry"
    StrCpy $4 1
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Pop $1
FunctionEnd

; Puts a file of the setup in place of the target (a full path), whole.
!macro ReplaceWithFile source target heldText
  ClearErrors
  File "/oname=${target}${REPLACE_SUFFIX}" "${source}"
  Push "${target}"
  Push "${heldText}"
  Call ReplaceFromTemporary
!macroend
!define ReplaceWithFile "!insertmacro ReplaceWithFile"

; Puts the uninstaller in place of the target, whole.
!macro ReplaceWithUninstaller target
  ClearErrors
  WriteUninstaller "${target}${REPLACE_SUFFIX}"
  ${If} ${Errors}
    Delete "${target}${REPLACE_SUFFIX}"
    Push "Cannot write ${target}${REPLACE_SUFFIX}. ${target} is the one before, unchanged."
    Call FailToReplace
  ${EndIf}
  Push "${target}"
  Push ""
  Call ReplaceFromTemporary
!macroend
!define ReplaceWithUninstaller "!insertmacro ReplaceWithUninstaller"

; Removes the temporary files that a setup stopped before its end left, before this run writes
; anything: under the lock, so that none of them is another setup's, still being written.
!macro LeftoversFunction prefix
  Function ${prefix}RemoveLeftover
    Exch $0
    StrCpy $0 "$0${REPLACE_SUFFIX}"
    ${If} ${FileExists} "$0"
      ClearErrors
      Delete "$0"
      ${If} ${Errors}
        ${Log} "Cannot delete $0, which a setup stopped before its end left"
      ${Else}
        ${Log} "Deleted $0, which a setup stopped before its end left"
      ${EndIf}
    ${EndIf}
    Pop $0
  FunctionEnd

  ; The add-on's folder's, by the process that holds the lock between setups.
  Function ${prefix}RemoveLeftovers
    Push "$INSTDIR\InstallVellacordeFSX.exe"
    Call ${prefix}RemoveLeftover
    Push "$INSTDIR\UninstallVellacordeFSX.exe"
    Call ${prefix}RemoveLeftover
    Push "$INSTDIR\ScanOtherAccounts.exe"
    Call ${prefix}RemoveLeftover
    Push "$INSTDIR\CheckFolderRights.exe"
    Call ${prefix}RemoveLeftover
    Push "$INSTDIR\Uninstall.exe"
    Call ${prefix}RemoveLeftover
  FunctionEnd

  ; Modules', by the process that puts the module in place: the temporary file, and the modules
  ; an uninstall moved aside while the simulator held them (${HELD_PATTERN}), which stay while a
  ; simulator still holds them and are no hindrance then: the simulator loads only the module
  ; its list names.
  Function ${prefix}RemoveModuleLeftovers
    ${IfThen} $SimulatorFolder == "" ${|} Return ${|}
    Push $0
    Push $1
    Push "$SimulatorFolder\Modules\Vellacorde.dll"
    Call ${prefix}RemoveLeftover
    FindFirst $0 $1 "$SimulatorFolder\Modules\${HELD_PATTERN}"
    ${DoWhile} $1 != ""
      ClearErrors
      Delete "$SimulatorFolder\Modules\$1"
      ${If} ${Errors}
        ${Log} "$SimulatorFolder\Modules\$1, a module an uninstall moved aside while the simulator held it, stays: it is in use still."
      ${Else}
        ${Log} "Deleted $SimulatorFolder\Modules\$1, a module an uninstall moved aside while the simulator held it"
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
    Pop $1
    Pop $0
  FunctionEnd
!macroend
