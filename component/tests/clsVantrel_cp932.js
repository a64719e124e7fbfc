// The DLL under a double-byte ANSI code page (932, from LC_ALL=ja_JP.UTF-8): a key text whose
// conversion gives more bytes than it has characters takes part only with its first bytes, one
// per character. Run by cmake/wine/cscript.sh after check.js (check, finish).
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
// The conversion can change a cipher text on its way through code page 932. Encriptar never
// returns one that no longer opens to its plain text: when twelve sealings in a row do not come
// through, it fails with an error instead.
var japanese = String.fromCharCode(0x65E5, 0x672C, 0x8A9E, 0x306E, 0x6587, 0x7AE0);
var texts = ["hola", japanese];
var made = 0;
for (var t = 0; t < texts.length; t++) {
  for (var i = 0; i < 40; i++) {
    var c;
    try {
      c = o.Encriptar(texts[t], twoChars);
    } catch (e) {
      check(e.number == -2147221504 && e.description.length > 0, "unexpected error " + e.number);
      continue;
    }
    made++;
    check(c.indexOf(String.fromCharCode(0)) < 0, "a cipher text holds U+0000");
    check(opens(o, c, twoChars, texts[t]), "call " + i + " of text " + t + " did not open");
  }
}
check(made >= 40, "only " + made + " of 80 calls made a cipher text");
var cipher = null;
for (var k = 0; k < 10 && cipher === null; k++) {
  try {
    cipher = o.Encriptar("hola", twoChars);
  } catch (e) {
  }
}
check(cipher !== null, "no cipher text for the key test");
check(opens(new ActiveXObject("Vantrel.clsVantrel"), cipher, sameFirstBytes, "hola"),
      "a key with the same first two bytes did not open the cipher text");
check(!opens(new ActiveXObject("Vantrel.clsVantrel"), cipher, oneChar, "hola"),
      "a key of the first byte alone opened the cipher text");

finish();
