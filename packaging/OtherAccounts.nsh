; Every other account, read only: the uninstall takes the module's entry out of the list of the
; account that started it, and names each other local account whose list still names the module,
; since the simulator there keeps an entry whose module is gone. It writes nothing into those
; lists: an administrator writing into a folder that another user controls can be sent anywhere
; by a junction. For the same reason it reads nothing through a junction or a symbolic link on the
; way to a list, and names such a profile as passed over. An account whose AppData is redirected
; elsewhere is not seen: only <profile>\AppData\Roaming\Microsoft\FSX\DLL.XML is read.
;
; "Names the module" is a search for "Vellacorde.dll", in any case, in the list's bytes, or in its
; UTF-16 when it starts with a byte order mark: what is reported is only a hint to another user,
; who runs UninstallVellacordeFSX.exe for themselves (and is told exactly what it finds), so the
; search does not parse the list, and counts a comment that names the module too.

!define PROFILE_LIST "SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList"
!define LIST_IN_PROFILE "AppData\Roaming\Microsoft\FSX\DLL.XML"
!define RRF_RT_ANY 0xFFFF
!define RRF_NOEXPAND 0x10000000
!define RRF_SUBKEY_WOW6464KEY 0x10000
!define /math PROFILE_PATH_TYPE ${RRF_RT_ANY} | ${RRF_NOEXPAND}
!define /redef /math PROFILE_PATH_TYPE ${PROFILE_PATH_TYPE} | ${RRF_SUBKEY_WOW6464KEY}
!define LOCALE_INVARIANT 0x7F
!define LCMAP_BYTEREV 0x800

; Pushes 1 when the path on the stack, or a folder on the way to it, is a reparse point (a
; junction or a symbolic link), else 0.
Function un.GoesThroughALink
  Exch $0
  Push $1
  Push $2
  StrCpy $2 0
  ${Do}
    System::Call 'kernel32::GetFileAttributesW(w r0) i .r1'
    ${If} $1 <> -1
      IntOp $1 $1 & ${FILE_ATTRIBUTE_REPARSE_POINT}
      ${IfThen} $1 <> 0 ${|} StrCpy $2 1 ${|}
    ${EndIf}
    ${IfThen} $2 = 1 ${|} ${Break} ${|}
    ${GetParent} $0 $0
  ${LoopUntil} $0 == ""
  StrCpy $0 $2
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Pushes 1 when the list on the stack names the module, else 0. Opened without following a link.
Function un.NamesTheModule
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  StrCpy $5 0
  System::Call 'kernel32::CreateFileW(w r0, i ${GENERIC_READ}, i ${SHARE_ALL}, p 0, i ${OPEN_EXISTING}, i ${FILE_FLAG_OPEN_REPARSE_POINT}, p 0) p .r1'
  ${If} $1 P<> ${INVALID_HANDLE_VALUE}
    System::Call 'kernel32::GetFileSize(p r1, p 0) i .r2'
    ${If} $2 > 0
      ; Zeroed, with room for a closing zero in either width.
      IntOp $3 $2 + 4
      System::Alloc $3
      Pop $3
      System::Call 'kernel32::ReadFile(p r1, p r3, i r2, *i .r4, p 0) i .r0'
      ${If} $0 <> 0
        System::Call '*$3(&i2 .r0)'
        IntOp $2 $4 / 2
        IntOp $2 $2 - 1
        IntOp $4 $3 + 2
        ${If} $0 = 0xFFFE
          ; UTF-16 BE: its characters turned round into a zeroed block of their own.
          IntOp $0 $2 * 2
          IntOp $0 $0 + 2
          System::Alloc $0
          Pop $6
          System::Call 'kernel32::LCMapStringW(i ${LOCALE_INVARIANT}, i ${LCMAP_BYTEREV}, p r4, i r2, p r6, i r2) i'
          System::Free $3
          StrCpy $3 $6
          StrCpy $4 $6
          StrCpy $0 0xFEFF
        ${EndIf}
        ${If} $0 = 0xFEFF
          System::Call 'shlwapi::StrStrIW(p r4, w "Vellacorde.dll") p .r0'
        ${Else}
          System::Call 'shlwapi::StrStrIA(p r3, m "Vellacorde.dll") p .r0'
        ${EndIf}
        ${IfThen} $0 P<> 0 ${|} StrCpy $5 1 ${|}
      ${EndIf}
      System::Free $3
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  StrCpy $0 $5
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Pushes the name of the account whose SID is on the stack, as DOMAIN\name, or the SID itself
; when Windows cannot name it (a deleted account).
Function un.AccountName
  Exch $0
  Push $1
  Push $2
  Push $3
  Push $4
  System::Call 'advapi32::ConvertStringSidToSidW(w r0, *p .r1) i .r2'
  ${If} $2 <> 0
    System::Call 'advapi32::LookupAccountSidW(p 0, p r1, w .r3, *i ${NSIS_MAX_STRLEN}, w .r4, *i ${NSIS_MAX_STRLEN}, *i) i .r2'
    ${IfThen} $2 <> 0 ${|} StrCpy $0 "$4\$3" ${|}
    System::Call 'kernel32::LocalFree(p r1)'
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Adds $R2, a profile's folder or its account, to one of the box's lists ($R4, or $R5 for those
; passed over), unless the box would grow beyond NSIS's strings: then $R6 says that the log names
; more.
!macro AddToTheBox list
  StrLen $0 "$R4$R5$R2"
  ${If} $0 > ${BOX_FOLDERS_LENGTH}
    StrCpy $R6 1
  ${Else}
    StrCpy ${list} "${list}$\r$\n$R2"
  ${EndIf}
!macroend
; What the lists of folders may take of the box's text, NSIS_MAX_STRLEN, beside its sentences.
!define BOX_FOLDERS_LENGTH 600

; Logs, each in a line of its own, and says in a box (an information: the uninstall's exit code is
; not changed by it), each other account whose list still names the module, and each profile
; passed over.
Function un.NameTheOtherAccountsThatListTheModule
  Push $0
  Push $1
  Push $R0
  Push $R1
  Push $R2
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R0 0
  StrCpy $R4 ""
  StrCpy $R5 ""
  StrCpy $R6 0
  SetRegView 64
  ${Do}
    EnumRegKey $R1 HKLM "${PROFILE_LIST}" $R0
    ${IfThen} $R1 == "" ${|} ${Break} ${|}
    IntOp $R0 $R0 + 1
    ; A profile Windows could not load keeps a copy of its key with .bak at the end.
    StrCpy $0 $R1 4 -4
    ${IfThen} $0 == ".bak" ${|} ${Continue} ${|}
    ReadRegStr $R2 HKLM "${PROFILE_LIST}\$R1" "ProfileImagePath"
    System::Call 'advapi32::RegGetValueW(p ${HKEY_LOCAL_MACHINE}, w "${PROFILE_LIST}\$R1", w "ProfileImagePath", i ${PROFILE_PATH_TYPE}, *i .r1, p 0, p 0) i .r0'
    ${If} $0 <> 0
    ${OrIf} $R2 == ""
      ${Continue}
    ${EndIf}
    ${If} $1 = ${REG_EXPAND_SZ}
      ExpandEnvStrings $R2 $R2
    ${ElseIf} $1 <> ${REG_SZ}
      ${Continue}
    ${EndIf}
    StrCpy $R3 "$R2\${LIST_IN_PROFILE}"
    Push $R3
    Call un.GoesThroughALink
    Pop $0
    ${If} $0 = 1
      ${Log} "Passed over the profile $R2: the way to its add-on list goes through a junction or a symbolic link, which the uninstall does not follow."
      !insertmacro AddToTheBox $R5
      ${Continue}
    ${EndIf}
    ${IfNot} ${FileExists} "$R3"
      ${Continue}
    ${EndIf}
    Push $R3
    Call un.NamesTheModule
    Pop $0
    ${If} $0 = 1
      Push $R1
      Call un.AccountName
      Pop $1
      ${Log} "The account $1, whose profile is $R2, still lists the module in $R3: the simulator there keeps an entry whose module is gone. That account takes it out by installing the add-on again and uninstalling it as itself."
      StrCpy $R2 "$1 ($R2)"
      !insertmacro AddToTheBox $R4
    ${EndIf}
  ${Loop}
  SetRegView default
  StrCpy $1 ""
  ${If} $R4 != ""
    StrCpy $1 "The add-on lists of these other accounts still name the module, so the simulator there keeps an entry whose module is gone; each account takes it out by installing the add-on again and uninstalling it as itself. The accounts:$R4"
  ${EndIf}
  ${If} $R5 != ""
    ${IfThen} $1 != "" ${|} StrCpy $1 "$1$\r$\n$\r$\n" ${|}
    StrCpy $1 "$1Passed over, since the way to their add-on lists goes through a junction or a symbolic link, which the uninstall does not follow:$R5"
  ${EndIf}
  ${IfThen} $R6 = 1 ${|} StrCpy $1 "$1$\r$\n$\r$\nThe log names more: $LogFile" ${|}
  ${If} $1 != ""
    MessageBox MB_OK|MB_ICONINFORMATION "$1" /SD IDOK
  ${EndIf}
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
  Pop $R2
  Pop $R1
  Pop $R0
  Pop $1
  Pop $0
FunctionEnd
