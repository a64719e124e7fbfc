' The other half of the interop test: opens a cipher text made by the native command-line tool
' and makes one for it. Cipher texts travel as the hex of their bytes in code page 1252.
' Usage: interop.vbs HEX_FROM_CLI. Prints "CIPHER <hex>" and "N passed, N failed".
Option Explicit

Const kKey = "clave de interoperabilidad"
Dim passed, failed, plain, o, c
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

' The same text as the harness's UTF-8 "Año nuevo, café a €100", in code page 1252.
plain = "A" & Chr(&HF1) & "o nuevo, caf" & Chr(&HE9) & " a " & Chr(&H80) & "100"
Set o = CreateObject("Vantrel.clsVantrel")

c = FromHex(WScript.Arguments(0))
Check o.Desencriptar(c, kKey) = plain, "the CLI's cipher text did not open to the plain text"

c = o.Encriptar(plain, kKey)
Check ToHex(FromHex(ToHex(c))) = ToHex(c), "the hex of the cipher text does not round-trip"
WScript.Echo "CIPHER " & ToHex(c)

WScript.Echo passed & " passed, " & failed & " failed"
If failed > 0 Then WScript.Quit 1
