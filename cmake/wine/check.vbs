' The checks every VBScript client shares. cscript.sh runs a client with these lines before its
' own; the client ends with Finish, whose summary line "N passed, N failed" cscript.sh reads.
Option Explicit

Dim passed, failed
passed = 0
failed = 0

Sub Check(ok, what)
  If ok Then
    passed = passed + 1
  Else
    failed = failed + 1
    WScript.Echo "FAIL: " & what
  End If
End Sub

Sub Finish()
  WScript.Echo passed & " passed, " & failed & " failed"
  If failed > 0 Then WScript.Quit 1
End Sub

' Hex of code page 1252 bytes to a text and back; Chr and Asc go through the ANSI code page.
Function FromHex(h)
  Dim k, s
  s = ""
  For k = 1 To Len(h) Step 2
    s = s & Chr(CLng("&H" & Mid(h, k, 2)))
  Next
  FromHex = s
End Function

Function ToHex(s)
  Dim k, h
  h = ""
  For k = 1 To Len(s)
    h = h & Right("0" & Hex(Asc(Mid(s, k, 1))), 2)
  Next
  ToHex = h
End Function

