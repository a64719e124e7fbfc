' A VBScript client of Vantrel.dll: encrypts a sample text and decrypts it again. The key comes
' from the environment (VANTREL_DEMO_KEY) and is never echoed. Prints the cipher text as the hex
' of its bytes in code page 1252, the form the command-line tool reads with --format hex.
Option Explicit
Dim o, key, plain, cipher, back, k, bytes

key = CreateObject("WScript.Shell").Environment("Process")("VANTREL_DEMO_KEY")
plain = "A" & Chr(&HF1) & "o nuevo, cifra nueva: 100 por caf" & Chr(&HE9)
Set o = CreateObject("Vantrel.clsVantrel")
cipher = o.Encriptar(plain, key)
back = o.Desencriptar(cipher, key)

bytes = ""
For k = 1 To Len(cipher)
  bytes = bytes & Right("0" & Hex(Asc(Mid(cipher, k, 1))), 2)
Next
WScript.Echo "plain text:   " & plain
WScript.Echo "cipher text:  " & Len(cipher) & " characters, hex " & bytes
WScript.Echo "decrypted:    " & back
If back <> plain Then WScript.Quit 1
