' The cipher-text vectors of tests/vectors/ through Vantrel.clsVantrel, as a VBScript client
' stores and opens them. Usage: cscript.sh clsVantrel_vectors.vbs VECTOR_DIR
' Run by cmake/wine/cscript.sh after check.vbs, whose Check and Finish it uses.

' The records of a vector file, each a Dictionary of its fields.
Function ReadRecords(path)
  Dim fso, lines, line, i, rec, records, eq
  Set fso = CreateObject("Scripting.FileSystemObject")
  lines = Split(fso.OpenTextFile(path, 1).ReadAll, vbLf)
  Set records = CreateObject("Scripting.Dictionary")
  Set rec = Nothing
  For i = 0 To UBound(lines)
    line = lines(i)
    If line = "" Then
      If Not rec Is Nothing Then records.Add records.Count, rec
      Set rec = Nothing
    ElseIf Left(line, 1) <> "#" Then
      If rec Is Nothing Then Set rec = CreateObject("Scripting.Dictionary")
      eq = InStr(line, " = ")
      rec(Left(line, eq - 1)) = Mid(line, eq + 3)
    End If
  Next
  If Not rec Is Nothing Then records.Add records.Count, rec
  Set ReadRecords = records
End Function

Dim dir, records, rec, o, k, plain, r
dir = WScript.Arguments(0)

' Each record opens to its plain text; "Object = same" keeps the object (and its key) of the
' record before, so a key that differs only in case must re-key it.
Set records = ReadRecords(dir & "\sealed.txt")
Check records.Count > 40, "sealed.txt holds " & records.Count & " records"
For Each k In records.Keys
  Set rec = records(k)
  If rec("Object") <> "same" Then Set o = CreateObject("Vantrel.clsVantrel")
  plain = FromHex(rec("Plain"))
  On Error Resume Next
  r = o.Desencriptar(FromHex(rec("Cipher")), FromHex(rec("Key")))
  Check Err.Number = 0, rec("Name") & ": error &H" & Hex(Err.Number) & " " & Err.Description
  Err.Clear
  On Error GoTo 0
  Check r = plain, rec("Name") & ": opened to another text"
Next

' Each refused record raises its number and description and assigns nothing.
Set records = ReadRecords(dir & "\rejected.txt")
Check records.Count > 10, "rejected.txt holds " & records.Count & " records"
For Each k In records.Keys
  Set rec = records(k)
  Set o = CreateObject("Vantrel.clsVantrel")
  On Error Resume Next
  r = "untouched"
  r = o.Desencriptar(FromHex(rec("Cipher")), FromHex(rec("Key")))
  Check Err.Number = CLng("&H" & Left(rec("Error"), 8)), rec("Name") & ": Err.Number is &H" & Hex(Err.Number)
  Check Err.Description = Mid(rec("Error"), 10), rec("Name") & ": Err.Description is """ & Err.Description & """"
  Check r = "untouched", rec("Name") & ": a failed call assigned a result"
  Err.Clear
  On Error GoTo 0
Next

Finish
