// The DLL's half of the code page interop test, run under the ANSI code page of the process's
// locale: makes cipher texts for the native tool and opens the one it made. Cipher texts travel
// as the hex of their UTF-16 code units, as a Unicode column would hold them.
// Usage: cscript.sh interop.js PLAIN_HEX KEY_HEX NATIVE_CIPHER_HEX, which runs it after check.js
// (check, finish). Prints "CIPHER <hex>" lines, then the summary.
function fromHex(h) {
  var s = "";
  for (var i = 0; i < h.length; i += 4) s += String.fromCharCode(parseInt(h.substr(i, 4), 16));
  return s;
}
function toHex(s) {
  var h = "";
  for (var i = 0; i < s.length; i++) h += ("000" + s.charCodeAt(i).toString(16)).slice(-4);
  return h;
}

var plain = fromHex(WScript.Arguments(0)), key = fromHex(WScript.Arguments(1));
var o = new ActiveXObject("Vantrel.clsVantrel");
var opened = null;
try {
  opened = o.Desencriptar(fromHex(WScript.Arguments(2)), key);
} catch (e) {
  WScript.Echo("Desencriptar: " + e.number + " " + e.description);
}
check(opened === plain, "the native tool's cipher text did not open to the plain text");

// Under a double-byte code page a call may fail when the conversion keeps changing its candidate
// cipher texts, as it does for every client; a few calls make three cipher texts.
var made = 0;
for (var i = 0; i < 60 && made < 3; i++) {
  try {
    WScript.Echo("CIPHER " + toHex(o.Encriptar(plain, key)));
    made++;
  } catch (e) {
    check(e.number == -2147221504, "unexpected error " + e.number + " " + e.description);
  }
}
check(made == 3, "only " + made + " cipher texts were made");
finish();
