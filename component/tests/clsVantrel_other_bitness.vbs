' A client of the bitness that has no registration: CreateObject fails with error 429, as on
' Windows, rather than starting the DLL of the other bitness out of process.
' Run by cmake/wine/cscript.sh after check.vbs, whose Check and Finish it uses.

Dim o
On Error Resume Next
Set o = CreateObject("Vantrel.clsVantrel")
Check Err.Number = 429, "CreateObject gave error " & Err.Number & " (" & Err.Description & "), not 429"
Check Not IsObject(o) Or o Is Nothing, "CreateObject gave an object"
On Error GoTo 0
Finish
