' The other half of the interop test: opens a cipher text made by the native command-line tool
' and makes one for it. Cipher texts travel as the hex of their bytes in code page 1252.
' Usage: cscript.sh interop.vbs HEX_FROM_CLI. Prints "CIPHER <hex>", then check.vbs's summary.

Const kKey = "clave de interoperabilidad"
Dim plain, o, c

' The same text as the harness's UTF-8 "Año nuevo, café a €100", in code page 1252.
plain = "A" & Chr(&HF1) & "o nuevo, caf" & Chr(&HE9) & " a " & Chr(&H80) & "100"
Set o = CreateObject("Vantrel.clsVantrel")

c = FromHex(WScript.Arguments(0))
Check o.Desencriptar(c, kKey) = plain, "the CLI's cipher text did not open to the plain text"

c = o.Encriptar(plain, kKey)
Check ToHex(FromHex(ToHex(c))) = ToHex(c), "the hex of the cipher text does not round-trip"
WScript.Echo "CIPHER " & ToHex(c)

Finish
