' How often Encriptar fails at a given text length, through COM as a client calls it: CALLS calls
' at each LENGTH, each on a fresh text, counting the calls that fail (after their attempts).
' Usage: cscript //nologo encriptar_length.vbs CALLS LENGTH...
Option Explicit

Dim o, calls, a, length, i, failures, text, cipher
Set o = CreateObject("Vantrel.clsVantrel")
calls = CLng(WScript.Arguments(0))
For a = 1 To WScript.Arguments.Count - 1
  length = CLng(WScript.Arguments(a))
  failures = 0
  For i = 1 To calls
    text = String(length, Chr(97 + i Mod 26))
    On Error Resume Next
    cipher = o.Encriptar(text, "clave " & i)
    If Err.Number <> 0 Then failures = failures + 1
    Err.Clear
    On Error GoTo 0
  Next
  WScript.Echo length & " characters: " & failures & "/" & calls & " calls failed"
Next
