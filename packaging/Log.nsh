; The log: one file for a whole run of the setup or of its uninstaller, in the temporary folder of
; the account that started it ($TEMP\VellacordeSetup.log, UTF-16 LE), whichever half writes. Each
; line starts with the process ID of the half that wrote it, in brackets, so that the lines of the
; starting process and of its elevated copy (Elevation.nsh) can be told apart, and then the local
; time to the millisecond, so that what runs side by side can be set against each other.
;
; That folder is the user's, and a process with administrator rights must never write where an
; ordinary user can redirect it. So the file is made only by a process that runs as the user: the
; elevated copy opens the file that exists already, which its starter made and named on its
; command line, and writes nothing when there is none. That way round, rather than the copy handing
; its lines to the starter, keeps the copy's lines in the order they happen, next to its own box,
; and needs no channel between a process and its elevated child, which Windows makes hard on
; purpose. Every writer opens the file without following a reparse point (a junction or a symbolic
; link put in its place), for appending only (FILE_APPEND_DATA: what is there cannot be
; overwritten), and refuses it when it is a reparse point all the same or has more than one link (a
; hard link to a file elsewhere); then that line is shown but not written.

; The file, and whether this process may make it (0 in the elevated copy, which only opens it).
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

; Appends the line on the stack to the log, and shows it in the details. The error flag is kept.
!macro LogFunction prefix
  Function ${prefix}Log
    Exch $0
    Push $1
    Push $2
    Push $3
    Push $4
    Push $5
    Push $6
    Push $7
    Push $8
    Push $9
    StrCpy $2 0
    ${IfThen} ${Errors} ${|} StrCpy $2 1 ${|}
    DetailPrint "$0"
    ${IfThen} $LogFile == "" ${|} StrCpy $LogFile "$TEMP\VellacordeSetup.log" ${|}
    StrCpy $4 0
    System::Call 'kernel32::CreateFileW(w "$LogFile", i ${LOG_ACCESS}, i ${SHARE_READ_WRITE}, p 0, i ${OPEN_EXISTING}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p .r1'
    ${If} $1 P= ${INVALID_HANDLE_VALUE}
    ${AndIf} $LogMayCreate != 0
      System::Call 'kernel32::CreateFileW(w "$LogFile", i ${LOG_ACCESS}, i ${SHARE_READ_WRITE}, p 0, i ${CREATE_NEW}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p .r1'
      StrCpy $4 1
    ${EndIf}
    ${If} $1 P<> ${INVALID_HANDLE_VALUE}
      ; BY_HANDLE_FILE_INFORMATION: the attributes, three times, the volume, the size, the links.
      ; Unread, it counts as a reparse point.
      StrCpy $3 ${FILE_ATTRIBUTE_REPARSE_POINT}
      StrCpy $5 0
      System::Call '*(i, l, l, l, i, i, i, i, i, i) p .r6'
      System::Call 'kernel32::GetFileInformationByHandle(p r1, p r6) i .r3'
      ${If} $3 <> 0
        System::Call '*$6(i .r3, l, l, l, i, i, i, i .r5)'
      ${EndIf}
      System::Free $6
      IntOp $3 $3 & ${FILE_ATTRIBUTE_REPARSE_POINT}
      ${If} $3 = 0
      ${AndIf} $5 = 1
        System::Call 'kernel32::GetCurrentProcessId() i .r3'
        ; Runs side by side append to one log. Each line is written under a lock on a byte far past
        ; the file's end (4 GiB), which no reader meets: without it, the writes of a line and
        ; another process's could interleave, and under Wine, whose appends of two processes at
        ; once overwrite each other, lines were lost. Taken before the time is read, so that the
        ; times rise in the file's order. OVERLAPPED: two pointers, the offset's halves, an event.
        System::Call '*(p 0, p 0, i 0, i 1, p 0) p .r9'
        System::Call 'kernel32::LockFileEx(p r1, i ${LOCKFILE_EXCLUSIVE_LOCK}, i 0, i 1, i 0, p r9) i'
        ${IfThen} $4 = 1 ${|} FileWriteWord $1 0xFEFF ${|}
        ; SYSTEMTIME: eight WORDs, the hour, minute, second and millisecond last.
        System::Call '*(&i2, &i2, &i2, &i2, &i2, &i2, &i2, &i2) p .r6'
        System::Call 'kernel32::GetLocalTime(p r6)'
        System::Call '*$6(&i2, &i2, &i2, &i2, &i2 .r4, &i2 .r5, &i2 .r7, &i2 .r8)'
        System::Free $6
        IntFmt $4 "%02u" $4
        IntFmt $5 "%02u" $5
        IntFmt $7 "%02u" $7
        IntFmt $8 "%03u" $8
        ; Apart: a line as long as NSIS's strings would lose its end.
        FileWriteUTF16LE $1 "[$3] $4:$5:$7.$8 "
        FileWriteUTF16LE $1 "$0"
        FileWriteUTF16LE $1 "$\r$\n"
        System::Call 'kernel32::UnlockFileEx(p r1, i 0, i 1, i 0, p r9) i'
        System::Free $9
      ${EndIf}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
    ClearErrors
    ${IfThen} $2 = 1 ${|} SetErrors ${|}
    Pop $9
    Pop $8
    Pop $7
    Pop $6
    Pop $5
    Pop $4
    Pop $3
    Pop $2
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro LogFunction ""
!insertmacro LogFunction "un."

!macro Log text
  Push `${text}`
  !ifdef __UNINSTALL__
    Call un.Log
  !else
    Call Log
  !endif
!macroend
!define Log "!insertmacro Log"

; The log's first line for a run: what runs, when, and whether silently.
!macro LogStart what
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  ${If} ${Silent}
    ${Log} "${what}, silent, started $2-$1-$0 $4:$5:$6"
  ${Else}
    ${Log} "${what} started $2-$1-$0 $4:$5:$6"
  ${EndIf}
!macroend
