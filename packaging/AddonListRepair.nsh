; The add-on list of this account, read before anything is copied and put right after the
; registration, so that a setup that ends with 0 has left an entry that points at the module it
; installed. Included by VellacordeSetup.nsi.
;
; The list's rules live in our programs alone (no second reading of the list here): the setup runs
; UninstallVellacordeFSX.exe with its own switches, which read every encoding the programs read.
; /REPAIR:CHECK changes nothing, and ends with 1 where the list is broken and every break has a
; sure mend, 2 where one has none, with a line for each break; /REPAIR mends them in one swap of
; the list, keeping the list as it was as DLL.broken.sav. /REPOINT:CHECK changes nothing, and ends
; with 1 where a line names the module outside an entry of its own, which no move can put right;
; /REPOINT makes the entries that point at another folder (an earlier install) point at the module
; in the simulator's folder, in one swap of the list. All run silently, whatever the setup's own
; mode: their lines are the reasons the setup gives in its messages.
;
; A broken list: every add-on's part of it is its own, so the setup mends it only when asked,
; with the box, or with its own /REPAIR. Where the module's entry would stand in a break (inside
; an element left open, or where no root's opening tag comes before the closing tag the installer
; writes before), the installer would make the list worse, so the setup does not go on without
; the mend. The mend runs here, as the user, before anything is copied: declined or failed, it
; leaves nothing installed.

; The setup's own /REPAIR: mend a broken list without asking, silent or not.
Var RepairSwitch

!define /ifndef CREATE_ALWAYS 2
!define STARTF_USESTDHANDLES 0x100
; How UninstallVellacordeFSX.exe ends the line of a break in which the module's entry would stand.
!define TOUCHES_MODULE " Vellacorde's entry would stand in it."

; Takes the setup's own /REPAIR from its command line, in any case, into $RepairSwitch.
Function TakeTheRepairSwitch
  Push $0
  Push $1
  StrCpy $RepairSwitch 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REPAIR" $1
  ; /REPAIR followed by more (/REPAIRS, /REPAIR:CHECK) is another switch, which the setup ignores
  ; as it ignores every switch it does not know.
  ${IfNot} ${Errors}
  ${AndIf} $1 == ""
    StrCpy $RepairSwitch 1
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

; Runs UninstallVellacordeFSX.exe from $PLUGINSDIR with /S and the switch on the stack, and waits
; for it. Its standard error goes into a file there, not through nsExec, which keeps only one
; string of ${NSIS_MAX_STRLEN} characters of it: a list can have many breaks, a line each. Every
; line goes into the log. $0 is the exit code, $1 the first line, $2 the number of lines that name
; a break of the list, $3 the first of them, $4 1 where one of them says that the module's entry
; would stand in it. $5 to $9 are changed.
Function RunTheListCheck
  Exch $9
  ${Log} "Running UninstallVellacordeFSX.exe /S $9"
  StrCpy $9 '"$PLUGINSDIR\UninstallVellacordeFSX.exe" /S $9'
  StrCpy $0 "none: it could not be started"
  StrCpy $1 ""
  StrCpy $2 0
  StrCpy $3 ""
  StrCpy $4 0
  ; Inherited by the program, as its standard error, and by nothing else: this process starts
  ; nothing meanwhile.
  System::Call '*(i 12, p 0, i 1) p .r5'
  System::Call 'kernel32::CreateFileW(w "$PLUGINSDIR\AddonListLines.txt", i ${GENERIC_WRITE}, i ${FILE_SHARE_READ}, p r5, i ${CREATE_ALWAYS}, i 0, p 0) p .r6'
  System::Free $5
  ${If} $6 P<> ${INVALID_HANDLE_VALUE}
    System::Call '*(i 68, p 0, p 0, p 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i ${STARTF_USESTDHANDLES}, &i2 0, &i2 0, p 0, p 0, p 0, p r6) p .r7'
    System::Call '*(p 0, p 0, i 0, i 0) p .r8'
    System::Call 'kernel32::CreateProcessW(p 0, w r9, p 0, p 0, i 1, i 0, p 0, p 0, p r7, p r8) i .r5'
    System::Call 'kernel32::CloseHandle(p r6)'
    ${If} $5 <> 0
      System::Call '*$8(p .r5, p .r6)'
      System::Call 'kernel32::WaitForSingleObject(p r5, i ${INFINITE}) i'
      System::Call 'kernel32::GetExitCodeProcess(p r5, *i .r0) i'
      System::Call 'kernel32::CloseHandle(p r5)'
      System::Call 'kernel32::CloseHandle(p r6)'
    ${EndIf}
    System::Free $7
    System::Free $8
  ${EndIf}
  ; A break's line starts with the list's path, as the program reads it from APPDATA.
  ReadEnvStr $9 APPDATA
  StrCpy $9 "$9\Microsoft\FSX\DLL.XML, line "
  ClearErrors
  FileOpen $5 "$PLUGINSDIR\AddonListLines.txt" r
  ${IfNot} ${Errors}
    ; $8 is 1 while a line goes on: NSIS reads at most ${NSIS_MAX_STRLEN} characters less one at a time.
    StrCpy $8 0
    ${Do}
      ClearErrors
      FileReadUTF16LE $5 $6
      ${IfThen} ${Errors} ${|} ${Break} ${|}
      ${IfThen} $1 == "" ${|} ${Log} "UninstallVellacordeFSX.exe said:" ${|}
      StrCpy $7 $6 1 -1
      ${If} $7 == "$\n"
        StrCpy $6 $6 -1
        StrCpy $7 $6 1 -1
        ${IfThen} $7 == "$\r" ${|} StrCpy $6 $6 -1 ${|}
        StrCpy $7 0
      ${Else}
        StrCpy $7 1
      ${EndIf}
      ${Log} "$6"
      ${If} $8 = 0
        ${IfThen} $1 == "" ${|} StrCpy $1 $6 ${|}
        StrLen $8 $9
        StrCpy $8 $6 $8
        ${If} $8 == $9
          IntOp $2 $2 + 1
          ${IfThen} $3 == "" ${|} StrCpy $3 $6 ${|}
        ${EndIf}
      ${EndIf}
      StrLen $8 "${TOUCHES_MODULE}"
      IntOp $8 0 - $8
      StrCpy $8 $6 "" $8
      ${IfThen} $8 == "${TOUCHES_MODULE}" ${|} StrCpy $4 1 ${|}
      StrCpy $8 $7
    ${Loop}
    FileClose $5
  ${EndIf}
  Delete "$PLUGINSDIR\AddonListLines.txt"
  ${Log} "UninstallVellacordeFSX.exe ended with exit code $0"
  Pop $9
FunctionEnd

; Where UninstallVellacordeFSX.exe /REPAIR keeps the list as it is now, into $RepairBackup, as it
; chooses it: DLL.broken.sav beside the list, or the first of DLL.broken.2.sav, DLL.broken.3.sav,
; ... that is not there, so that no later run overwrites an earlier mend's; its file name alone,
; for a box, into $RepairBackupName.
Var RepairBackup
Var RepairBackupName
Function FindTheRepairBackup
  Push $0
  Push $1
  ReadEnvStr $0 APPDATA
  StrCpy $RepairBackupName "DLL.broken.sav"
  StrCpy $1 2
  ${DoWhile} ${FileExists} "$0\Microsoft\FSX\$RepairBackupName"
    StrCpy $RepairBackupName "DLL.broken.$1.sav"
    IntOp $1 $1 + 1
  ${Loop}
  StrCpy $RepairBackup "$0\Microsoft\FSX\$RepairBackupName"
  Pop $1
  Pop $0
FunctionEnd

; Mends the list with UninstallVellacordeFSX.exe /REPAIR, or ends the setup with 2, the list as it
; was and nothing copied.
Function MendTheAddonList
  ${Log} "Mending the add-on list of this account"
  Push "/REPAIR"
  Call RunTheListCheck
  ${If} $0 != 0
    ${IfThen} $2 = 0 ${|} StrCpy $3 $1 ${|}
    Push "The add-on list of this account was not mended, and is as it was (UninstallVellacordeFSX.exe /REPAIR ended with exit code $0): $3"
    Call StopBeforeCopying
  ${EndIf}
  ${Log} "The add-on list of this account is mended: every add-on's entry is kept, and the list as it was is kept as $RepairBackup."
FunctionEnd

; Ends the setup as the user cancelled it, nothing copied.
Function CancelBeforeCopying
  ${Log} "Cancelled. Nothing was installed. Exit code ${CANCELLED}."
  SetErrorLevel ${CANCELLED}
  Quit
FunctionEnd

; The list's structure, with /REPAIR:CHECK: sound, the setup goes on; broken, it mends the list,
; goes on without the mend, or stops (see above). Changes $0 to $9.
Function CheckTheListsStructure
  Push "/REPAIR:CHECK"
  Call RunTheListCheck
  ${If} $0 == 0
    ${IfThen} $RepairSwitch = 1 ${|} ${Log} "The add-on list of this account is sound: /REPAIR has nothing to mend." ${|}
    Return
  ${EndIf}
  ; An exit code that is not the check's own names no break, whatever the line says.
  ${If} $0 != 1
  ${AndIf} $0 != 2
    StrCpy $2 0
  ${EndIf}
  ${If} $2 = 0
    Push "The add-on list of this account cannot be read (UninstallVellacordeFSX.exe /REPAIR:CHECK ended with exit code $0): $1"
    Call StopBeforeCopying
  ${EndIf}
  ; The box and the stop name the first break; the log has them all.
  IntOp $5 $2 - 1
  StrCpy $6 ""
  ${If} $5 = 1
    StrCpy $6 " One more break is named in the setup's log, $LogFile."
  ${ElseIf} $5 > 1
    StrCpy $6 " $5 more breaks are named in the setup's log, $LogFile."
  ${EndIf}
  StrCpy $7 "The add-on list of this account is broken, as another program left it"
  Call FindTheRepairBackup
  StrCpy $8 "The setup can mend it, keeping every add-on's entry, and keep the list as it is now as $RepairBackupName, beside it."
  ${If} $RepairSwitch = 1
    Call MendTheAddonList
  ${ElseIf} $0 == 2
  ${AndIf} $4 = 1
    Push "$7, where Vellacorde's entry would go, and the setup cannot mend it surely: $3$6 Once it is put right, run the setup again."
    Call StopBeforeCopying
  ${ElseIf} $0 == 2
    ${If} ${Silent}
      ${Log} "The setup goes on and leaves the list as it is: Vellacorde's entry does not stand in these breaks, which have no sure mend."
    ${Else}
      StrCpy $9 "$7, and the setup cannot mend it surely: $3$6$\r$\n$\r$\nVellacorde's entry can be added all the same. OK goes on and leaves the list as it is; Cancel stops, and nothing is installed."
      ${Log} "$9"
      MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$9" /SD IDOK IDOK +2
      Call CancelBeforeCopying
      ${Log} "OK: the setup goes on and leaves the list as it is."
    ${EndIf}
  ${ElseIf} ${Silent}
  ${AndIf} $4 = 1
    Push "$7, where Vellacorde's entry would go: $3$6 Run the setup again with /REPAIR on its command line to mend it: every add-on's entry is kept, and the list as it is now is kept as $RepairBackupName, beside it."
    Call StopBeforeCopying
  ${ElseIf} ${Silent}
    ${Log} "The setup goes on and leaves the list as it is: Vellacorde's entry does not stand in these breaks, and a silent setup changes another add-on's part of the list only with /REPAIR on its command line."
  ${ElseIf} $4 = 1
    ; No is not offered: the installer would write the module's entry into the break.
    StrCpy $9 "$7: $3$6$\r$\n$\r$\n$8 Vellacorde's entry cannot be added to the list as it is.$\r$\n$\r$\nOK mends it and goes on; Cancel stops, and nothing is installed."
    ${Log} "$9"
    MessageBox MB_OKCANCEL|MB_ICONEXCLAMATION "$9" /SD IDCANCEL IDOK +2
    Call CancelBeforeCopying
    Call MendTheAddonList
  ${Else}
    StrCpy $9 "$7: $3$6$\r$\n$\r$\n$8 Mend it?$\r$\n$\r$\nYes mends it and goes on; No goes on and leaves the list as it is; Cancel stops, and nothing is installed."
    ${Log} "$9"
    MessageBox MB_YESNOCANCEL|MB_ICONEXCLAMATION "$9" /SD IDNO IDYES yes IDNO no
    Call CancelBeforeCopying
    yes:
    Call MendTheAddonList
    Goto done
    no:
    ${Log} "No: the setup goes on and leaves the list as it is."
    done:
  ${EndIf}
FunctionEnd

; Before anything is copied: from the setup's own temporary folder, since the add-on's folder is
; not there yet; and after the registration from there too, since another setup may be replacing
; the one in the add-on's folder. The list's structure first, since /REPOINT moves only entries
; that stand whole. Ends the setup with 2 when the list cannot be put right, or cannot be read.
; Changes $0 to $9.
Function CheckTheAddonList
  InitPluginsDir
  File "/oname=$PLUGINSDIR\UninstallVellacordeFSX.exe" "${PROGRAMS}\UninstallVellacordeFSX.exe"
  ${Log} "Reading the add-on list of this account"
  Call CheckTheListsStructure
  !insertmacro RunSilently "$PLUGINSDIR" UninstallVellacordeFSX.exe "/S /REPOINT:CHECK"
  ${If} $0 != 0
    Push "The add-on list of this account cannot be made to point at the module (UninstallVellacordeFSX.exe /REPOINT:CHECK ended with exit code $0): $1"
    Call StopBeforeCopying
  ${EndIf}
FunctionEnd

; After the registration, which adds the module's entry where no line names the module: the
; entries that name it are made to point at the module just installed. Exit 0 needs both.
Function PointTheEntriesAtTheModule
  ${Log} "Pointing the module's entries in the add-on list of this account at $SimulatorFolder\Modules\Vellacorde.dll"
  !insertmacro RunSilently "$PLUGINSDIR" UninstallVellacordeFSX.exe "/S /REPOINT"
  ${If} $0 != 0
    Push "The module is in place in $SimulatorFolder\Modules, but the add-on list of this account does not point at it (UninstallVellacordeFSX.exe /REPOINT ended with exit code $0): $1 Once that is put right, run $INSTDIR\UninstallVellacordeFSX.exe /REPOINT."
    Call EndAsNotRegistered
  ${EndIf}
FunctionEnd
