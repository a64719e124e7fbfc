' A late-bound client of Vantrel.clsVantrel, as a VBScript program uses it.
' Run by cmake/wine/cscript.sh after check.vbs, whose Check and Finish it uses.

Const kLibraryError = &H80040000

Dim o, o2, c, t, texts, i, r
Set o = CreateObject("Vantrel.clsVantrel")

' Chr goes through the ANSI code page (1252 here): these are a, n with tilde, e acute, the euro.
texts = Array("", "hola", "A" & Chr(&HF1) & "o nuevo, caf" & Chr(&HE9) & " " & Chr(&H80) & "100", _
              String(700, "x") & "fin")
For i = 0 To UBound(texts)
  c = o.Encriptar(texts(i), "clave")
  Check InStr(c, Chr(0)) = 0, "cipher text " & i & " holds U+0000"
  Check o.Desencriptar(c, "clave") = texts(i), "round trip of text " & i
Next

c = o.Encriptar("", "clave")
Check Len(c) = 16, "the empty text gives " & Len(c) & " characters, not 16"
Check o.Encriptar("same", "clave") <> o.Encriptar("same", "clave"), "equal inputs, equal cipher texts"

' The key is remembered by the object that was given it, and only by that one.
t = "recordada"
c = o.Encriptar(t, "otra clave")
Check o.Desencriptar(c, "") = t, "the remembered key did not open the text"
Set o2 = CreateObject("Vantrel.clsVantrel")
On Error Resume Next
r = o2.Desencriptar(c, "")
Check Err.Number <> 0 Or r <> t, "a fresh object used another object's key"
Err.Clear
On Error GoTo 0

' A wrong key fails the length test and reaches the script as an error with its description.
c = o.Encriptar("secreto", "correcta")
On Error Resume Next
r = "untouched"
r = o.Desencriptar(c, "incorrecta")
Check Err.Number = kLibraryError, "Err.Number is &H" & Hex(Err.Number)
Check Err.Description = "Incorrect size descriptor in Skipjack decryption", _
      "Err.Description is """ & Err.Description & """"
Check r = "untouched", "a failed call assigned a result"
Err.Clear
On Error GoTo 0
Check o.Desencriptar(c, "correcta") = "secreto", "the object is unusable after a failure"

Finish
