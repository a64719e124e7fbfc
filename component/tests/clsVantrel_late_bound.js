// A late-bound client of Vantrel.clsVantrel, as a JScript program uses it.
// Run by cmake/wine/cscript.sh after check.js, whose check and finish it uses.

var o = new ActiveXObject("Vantrel.clsVantrel");

// Code page 1252 holds all of these: e acute, n tilde, the euro, curly quotes, the five bytes
// 1252 leaves undefined (which Windows maps to the C1 controls), and a U+0000 inside the text.
var texts = [
  "",
  "hola",
  "A" + String.fromCharCode(0xF1) + "o nuevo, caf" + String.fromCharCode(0xE9) + " " +
      String.fromCharCode(0x20AC) + "100 " + String.fromCharCode(0x201C, 0x201D),
  String.fromCharCode(0x81, 0x8D, 0x8F, 0x90, 0x9D),
  "antes" + String.fromCharCode(0) + "despu" + String.fromCharCode(0xE9) + "s",
  new Array(151).join("larga ")
];
for (var i = 0; i < texts.length; i++) {
  var c = o.Encriptar(texts[i], "clave");
  check(c.indexOf(String.fromCharCode(0)) < 0, "cipher text " + i + " holds U+0000");
  var back = o.Desencriptar(c, "clave");
  check(back === texts[i], "round trip of text " + i + " gave length " + back.length);
}

// A character that code page 1252 lacks becomes its substitute, as every Windows client sees it.
check(o.Desencriptar(o.Encriptar(String.fromCharCode(0x416), "k"), "k") === "?",
      "an unrepresentable character did not become ?");

var cipher = o.Encriptar("secreto", "correcta");
var caught = null;
try {
  o.Desencriptar(cipher, "incorrecta");
} catch (e) {
  caught = e;
}
check(caught !== null, "a wrong key raised nothing");
if (caught !== null) {
  check((caught.number >>> 0) === 0x80040000, "number is " + (caught.number >>> 0).toString(16));
  check(caught.description === "Incorrect size descriptor in Skipjack decryption",
        "description is \"" + caught.description + "\"");
}

finish();
