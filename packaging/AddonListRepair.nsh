; The add-on list of this account, read before anything is copied and put right after the
; registration, so that a setup that ends with 0 has left an entry that points at the module it
; installed. Included by VellacordeSetup.nsi.
;
; The list's rules live in our programs alone (no second reading of the list here): the setup runs
; UninstallVellacordeFSX.exe with its own switch, which finds the module's entries as the removal
; does and reads every encoding the programs read. /REPOINT:CHECK changes nothing, and ends with
; 1 where a line names the module outside an entry of its own, which no move can put right;
; /REPOINT makes the entries that point at another folder (an earlier install) point at the module
; in the simulator's folder, in one swap of the list, keeping the first where that leaves two.
; Both run silently through nsExec, whatever the setup's own mode: their line is the reason the
; setup gives in its message.

; Before anything is copied: from the setup's own temporary folder, since the add-on's folder is
; not there yet; and after the registration from there too, since another setup may be replacing
; the one in the add-on's folder. Ends the setup with 2 when the list cannot be put right, or cannot be read.
Function CheckTheAddonList
  Push $0
  Push $1
  Push $2
  InitPluginsDir
  File "/oname=$PLUGINSDIR\UninstallVellacordeFSX.exe" "${PROGRAMS}\UninstallVellacordeFSX.exe"
  ${Log} "Reading the add-on list of this account"
  !insertmacro RunSilently "$PLUGINSDIR" UninstallVellacordeFSX.exe "/S /REPOINT:CHECK"
  ${If} $0 != 0
    Push "The add-on list of this account cannot be made to point at the module (UninstallVellacordeFSX.exe /REPOINT:CHECK ended with exit code $0): $1"
    Call StopBeforeCopying
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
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
