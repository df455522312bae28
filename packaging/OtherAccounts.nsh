; Every other account, read only: the uninstall takes the module's entry out of the list of the
; account that started it, and names each other local account whose list still names the module,
; since the simulator there keeps an entry whose module is gone. It writes nothing into those
; lists: an administrator writing into a folder that another user controls can be sent anywhere
; by a junction.
;
; The scan is ScanOtherAccounts.exe's (registration/ScanOtherAccounts.h says what it reads and
; how): a profile's owner can make an open of its list wait without end, or swap a folder for a
; junction between a look and an open, and only a program of our own can wait on a worker
; thread and walk by handles. It runs from the add-on's folder under Program Files, where only
; administrators write, and writes what it finds beside itself, two lines a profile (the box's
; line after N, P or L, then the log's line).

; Adds $R2, a profile's folder or its account, to one of the box's lists ($R4, $R5 for those
; passed over, $R7 for those not looked at), unless the box would grow beyond NSIS's strings: then $R6 says that the log names
; more.
!macro AddToTheBox list
  StrLen $0 "$R4$R5$R7$R2"
  ${If} $0 > ${BOX_FOLDERS_LENGTH}
    StrCpy $R6 1
  ${Else}
    StrCpy ${list} "${list}$\r$\n$R2"
  ${EndIf}
!macroend
; What the lists of folders may take of the box's text, NSIS_MAX_STRLEN, beside its sentences.
!define BOX_FOLDERS_LENGTH 600

Var OtherAccountsBox

; Reads a line of the scan's file $1 into $0, without its CR LF; a line longer than NSIS's strings
; is cut, and the rest of it read past. The error flag is set at the end of the file.
Function un.ReadScanLine
  Push $2
  ClearErrors
  FileReadUTF16LE $1 $0
  ${If} ${Errors}
    ; Its test cleared the flag, which the caller tests in turn.
    SetErrors
  ${Else}
    StrCpy $2 $0 2 -2
    ${If} $2 == "$\r$\n"
      StrCpy $0 $0 -2
    ${Else}
      ${Do}
        FileReadUTF16LE $1 $2
        ${IfThen} ${Errors} ${|} ${Break} ${|}
        StrCpy $2 $2 2 -2
      ${LoopUntil} $2 == "$\r$\n"
      ClearErrors
    ${EndIf}
  ${EndIf}
  Pop $2
FunctionEnd

; Runs the scan, logs each line it found, each in a line of its own, and keeps in
; $OtherAccountsBox what un.NameTheOtherAccountsThatListTheModule says in a box: each other
; account whose list still names the module, each profile passed over, each not looked at.
; Before the add-on's programs are deleted, the scan among them.
Function un.ScanTheOtherAccounts
  Push $0
  Push $1
  Push $2
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  Push $R7
  StrCpy $R4 ""
  StrCpy $R5 ""
  StrCpy $R6 0
  StrCpy $R7 ""
  StrCpy $R3 "$INSTDIR\OtherAccounts.txt"
  Delete $R3
  ${Log} "Looking for other accounts whose add-on list still names the module"
  ClearErrors
  ExecWait '"$INSTDIR\ScanOtherAccounts.exe"' $0
  ${IfThen} ${Errors} ${|} StrCpy $0 "none: it could not be started" ${|}
  ${If} $0 != 0
    ${Log} "ScanOtherAccounts.exe ended with exit code $0: the other accounts' lists were not looked at."
  ${EndIf}
  ClearErrors
  FileOpen $1 $R3 r
  ${IfNot} ${Errors}
    ${Do}
      Call un.ReadScanLine
      ${IfThen} ${Errors} ${|} ${Break} ${|}
      StrCpy $2 $0 1
      StrCpy $R2 $0 "" 2
      Call un.ReadScanLine
      ${IfThen} ${Errors} ${|} ${Break} ${|}
      ${Log} "$0"
      ${If} $2 == "N"
        !insertmacro AddToTheBox $R4
      ${ElseIf} $2 == "P"
        !insertmacro AddToTheBox $R5
      ${Else}
        !insertmacro AddToTheBox $R7
      ${EndIf}
    ${Loop}
    FileClose $1
  ${EndIf}
  Delete $R3
  StrCpy $1 ""
  ${If} $R4 != ""
    StrCpy $1 "The add-on lists of these other accounts still name the module, so the simulator there keeps an entry whose module is gone; each account takes it out by installing the add-on again and uninstalling it as itself. The accounts:$R4"
  ${EndIf}
  ${If} $R5 != ""
    ${IfThen} $1 != "" ${|} StrCpy $1 "$1$\r$\n$\r$\n" ${|}
    StrCpy $1 "$1Passed over, since the way to their add-on lists goes through a junction or a symbolic link, which the uninstall does not follow:$R5"
  ${EndIf}
  ${If} $R7 != ""
    ${IfThen} $1 != "" ${|} StrCpy $1 "$1$\r$\n$\r$\n" ${|}
    StrCpy $1 "$1Not looked at (the log says why):$R7"
  ${EndIf}
  ${IfThen} $R6 = 1 ${|} StrCpy $1 "$1$\r$\n$\r$\nThe log names more: $LogFile" ${|}
  StrCpy $OtherAccountsBox $1
  Pop $R7
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Says what the scan found, in a box (an information: the uninstall's exit code is not changed
; by it), once the add-on's files are gone.
Function un.NameTheOtherAccountsThatListTheModule
  ${If} $OtherAccountsBox != ""
    MessageBox MB_OK|MB_ICONINFORMATION "$OtherAccountsBox" /SD IDOK
  ${EndIf}
FunctionEnd
