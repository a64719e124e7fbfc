// The DLL under a double-byte ANSI code page (932, from LC_ALL=ja_JP.UTF-8): a key text whose
// conversion gives more bytes than it has characters takes part only with its first bytes, one
// per character. Ends with "N passed, N failed"; the harness reads that line.
var passed = 0, failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    WScript.Echo("FAIL: " + what);
  }
}
function opens(object, cipher, key, plain) {
  try {
    return object.Desencriptar(cipher, key) === plain;
  } catch (e) {
    return false;
  }
}

var o = new ActiveXObject("Vantrel.clsVantrel");
// U+65E5 U+672C are 93 FA 96 7B in code page 932: the two-character key uses 93 FA only.
var twoChars = String.fromCharCode(0x65E5, 0x672C);
var sameFirstBytes = String.fromCharCode(0x65E5) + "X";
var oneChar = String.fromCharCode(0x65E5);
// Under a double-byte code page the conversion can change a cipher text so that it opens to
// another text without an error; take the first one that opens to the plain text.
var cipher = null;
for (var attempt = 0; attempt < 50 && cipher === null; attempt++) {
  var candidate = null;
  try {
    candidate = o.Encriptar("hola", twoChars);
  } catch (e) {
    continue;  // the bound of the self-check was reached; the next call starts afresh
  }
  check(candidate.indexOf(String.fromCharCode(0)) < 0, "a cipher text holds U+0000");
  if (opens(o, candidate, twoChars, "hola")) cipher = candidate;
}
check(cipher !== null, "no cipher text in 50 opened to its plain text");
check(opens(new ActiveXObject("Vantrel.clsVantrel"), cipher, sameFirstBytes, "hola"),
      "a key with the same first two bytes did not open the cipher text");
check(!opens(new ActiveXObject("Vantrel.clsVantrel"), cipher, oneChar, "hola"),
      "a key of the first byte alone opened the cipher text");

WScript.Echo(passed + " passed, " + failed + " failed");
if (failed > 0) WScript.Quit(1);
