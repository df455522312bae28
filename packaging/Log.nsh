; The log: one file for a whole run of the setup or of its uninstaller, in the temporary folder of
; the account that started it ($TEMP\VellacordeSetup.log, UTF-16 LE). Each line starts with the
; process ID of the half that wrote it, in brackets, so that the lines of the starting process and
; of its elevated copy (Elevation.nsh) can be told apart, and then the local time to the
; millisecond, so that what runs side by side can be set against each other.
;
; The elevated copy never opens a file by a path that its starter chose. An administrator whose
; password a standard user typed in at the prompt runs the copy with the administrator's rights,
; and a path through that user's junction would have it append to any file; duplicating the
; starter's handle instead fails, since the starter's process does not let that account in. So the
; copy writes its lines into a file of its own in the add-on's folder under Program Files, where
; only administrators write (Logs\<its process ID>.log), and its starter, which runs as the user,
; appends them to its own log, in their order, once the copy has ended and before its own next
; line. (The copy's lines used to go straight into the starter's file; that trusted the path.) The
; starter holds the copy's process handle until then, so that no other process takes that ID
; meanwhile; each copy deletes the files of copies that no process of that ID holds any more.
;
; The file in the temporary folder is the user's, and is made only by a process that runs as that
; user or by a run elevated as a whole, in its own account's folder. Every writer opens it without
; following a reparse point (a junction or a symbolic link put in its place), for appending only
; (FILE_APPEND_DATA: what is there cannot be overwritten), and refuses it when it is a reparse
; point all the same or has more than one link (a hard link to a file elsewhere); then that line is
; shown but not written.

; The file, and whether this process may make it.
Var LogFile
Var LogMayCreate

!define FILE_APPEND_DATA 0x4
!define FILE_READ_ATTRIBUTES 0x80
!define CREATE_NEW 1
!define OPEN_EXISTING 3
!define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000
!define LOCKFILE_EXCLUSIVE_LOCK 2
!define /math SHARE_READ_WRITE ${FILE_SHARE_READ} | ${FILE_SHARE_WRITE}
!define /math SHARE_ALL ${SHARE_READ_WRITE} | ${FILE_SHARE_DELETE}
!define /math LOG_ACCESS ${FILE_APPEND_DATA} | ${FILE_READ_ATTRIBUTES}
!define BYTE_ORDER_MARK 0xFEFF

!macro LogFunctions prefix
  ; Opens the log for appending, making it when this process may, and pushes the handle; or 0 when
  ; it cannot, or when it is a reparse point or has another link. The error flag is kept.
  Function ${prefix}OpenLog
    Push $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    StrCpy $2 0
    ${IfThen} ${Errors} ${|} StrCpy $2 1 ${|}
    ${IfThen} $LogFile == "" ${|} StrCpy $LogFile "$TEMP\VellacordeSetup.log" ${|}
    StrCpy $4 0
    System::Call 'kernel32::CreateFileW(w "$LogFile", i ${LOG_ACCESS}, i ${SHARE_READ_WRITE}, p 0, i ${OPEN_EXISTING}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p .r1'
    ${If} $1 P= ${INVALID_HANDLE_VALUE}
    ${AndIf} $LogMayCreate != 0
      System::Call 'kernel32::CreateFileW(w "$LogFile", i ${LOG_ACCESS}, i ${SHARE_READ_WRITE}, p 0, i ${CREATE_NEW}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p .r1'
      StrCpy $4 1
    ${EndIf}
    ${If} $1 P= ${INVALID_HANDLE_VALUE}
      StrCpy $1 0
    ${Else}
      ; BY_HANDLE_FILE_INFORMATION: the attributes, three times, the volume, the size, the links.
      ; Unread, it counts as a reparse point.
      StrCpy $0 0
      System::Call '*(i, l, l, l, i, i, i, i, i, i) p .r5'
      System::Call 'kernel32::GetFileInformationByHandle(p r1, p r5) i .r3'
      ${If} $3 <> 0
        System::Call '*$5(i .r3, l, l, l, i, i, i, i .r0)'
      ${Else}
        StrCpy $3 ${FILE_ATTRIBUTE_REPARSE_POINT}
      ${EndIf}
      System::Free $5
      IntOp $3 $3 & ${FILE_ATTRIBUTE_REPARSE_POINT}
      ${If} $3 <> 0
      ${OrIf} $0 <> 1
        System::Call 'kernel32::CloseHandle(p r1)'
        StrCpy $1 0
      ${ElseIf} $4 = 1
        FileWriteWord $1 ${BYTE_ORDER_MARK}
      ${EndIf}
    ${EndIf}
    ClearErrors
    ${IfThen} $2 = 1 ${|} SetErrors ${|}
    StrCpy $0 $1
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Appends the line on the stack to the log, and shows it in the details. The error flag is kept.
  Function ${prefix}Log
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    DetailPrint "$0"
    Call ${prefix}OpenLog
    Pop $1
    ${If} $1 P<> 0
      System::Call 'kernel32::GetCurrentProcessId() i .r2'
      ; Runs side by side append to one log. Each line is written under a lock on a byte far past
      ; the file's end (4 GiB), which no reader meets: without it, the writes of a line and another
      ; process's could interleave, and under Wine, whose appends of two processes at once
      ; overwrite each other, lines were lost. Taken before the time is read, so that the times
      ; rise in the file's order. OVERLAPPED: two pointers, the offset's halves, an event.
      System::Call '*(p 0, p 0, i 0, i 1, p 0) p .r7'
      System::Call 'kernel32::LockFileEx(p r1, i ${LOCKFILE_EXCLUSIVE_LOCK}, i 0, i 1, i 0, p r7) i'
      FileWriteUTF16LE $1 "[$2] "
      ; SYSTEMTIME: eight WORDs, the hour, minute, second and millisecond last.
      System::Call '*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r6'
      System::Call 'kernel32::GetLocalTime(p r6)'
      System::Call '*$6(&i2, &i2, &i2, &i2, &i2 .r2, &i2 .r3, &i2 .r4, &i2 .r5)'
      System::Free $6
      IntFmt $2 "%02u" $2
      IntFmt $3 "%02u" $3
      IntFmt $4 "%02u" $4
      IntFmt $5 "%03u" $5
      ; Apart: a line as long as NSIS's strings would lose its end.
      FileWriteUTF16LE $1 "$2:$3:$4.$5 "
      FileWriteUTF16LE $1 "$0"
      FileWriteUTF16LE $1 "$\r$\n"
      System::Call 'kernel32::UnlockFileEx(p r1, i 0, i 1, i 0, p r7) i'
      System::Free $7
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd

  ; In the starter, once its elevated copy has ended: appends the copy's lines, from its file (on
  ; the stack), to this run's log as they stand, or says that there are none.
  Function ${prefix}AppendTheCopysLog
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    ClearErrors
    FileOpen $1 "$0" r
    ${If} ${Errors}
      ${Log} "The part with administrator rights left no lines in $0."
    ${Else}
      Call ${prefix}OpenLog
      Pop $2
      ; The copy's lines go in as one block, under the lock that each line takes.
      System::Call '*(p 0, p 0, i 0, i 1, p 0) p .r4'
      ${If} $2 P<> 0
        System::Call 'kernel32::LockFileEx(p r2, i ${LOCKFILE_EXCLUSIVE_LOCK}, i 0, i 1, i 0, p r4) i'
      ${EndIf}
      FileReadWord $1 $3
      ${IfThen} $3 <> ${BYTE_ORDER_MARK} ${|} FileSeek $1 0 SET ${|}
      ${Do}
        ClearErrors
        ; In pieces as long as NSIS's strings, each written as it was read.
        FileReadUTF16LE $1 $3
        ${IfThen} ${Errors} ${|} ${Break} ${|}
        ${IfThen} $2 P<> 0 ${|} FileWriteUTF16LE $2 "$3" ${|}
      ${Loop}
      FileClose $1
      ${If} $2 P<> 0
        System::Call 'kernel32::UnlockFileEx(p r2, i 0, i 1, i 0, p r4) i'
        System::Call 'kernel32::CloseHandle(p r2)'
      ${EndIf}
      System::Free $4
    ${EndIf}
    ClearErrors
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!macro Log text
  Push `${text}`
  !ifdef __UNINSTALL__
    Call un.Log
  !else
    Call Log
  !endif
!macroend
!define Log "!insertmacro Log"

; Ends the run as failed, now: the text in the log (with what follows it there, such as its exit
; code) and in a box, which a silent run does without; then Quit, or Abort, which is the one that
; runs .onInstFailed, and only in a section.
!macro FailNow text logged ending
  ${Log} `${text}${logged}`
  MessageBox MB_OK|MB_ICONSTOP `${text}` /SD IDOK
  SetErrorLevel ${FAILED}
  ${ending}
!macroend
!define FailNow "!insertmacro FailNow"

!insertmacro LogFunctions ""
!insertmacro LogFunctions "un."


; The log's first line for a run: what runs, when, and whether silently.
!macro LogStart what
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  ${If} ${Silent}
    ${Log} "${what}, silent, started $2-$1-$0 $4:$5:$6"
  ${Else}
    ${Log} "${what} started $2-$1-$0 $4:$5:$6"
  ${EndIf}
!macroend
