// The checks every JScript client shares. cscript.sh runs a client with these lines before its
// own; the client ends with finish(), whose summary line "N passed, N failed" cscript.sh reads.
var passed = 0, failed = 0;

function check(ok, what) {
  if (ok) {
    passed++;
  } else {
    failed++;
    WScript.Echo("FAIL: " + what);
  }
}

function finish() {
  WScript.Echo(passed + " passed, " + failed + " failed");
  if (failed > 0) WScript.Quit(1);
}

