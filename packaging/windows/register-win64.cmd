@echo off
rem Registers the 64-bit Vantrel.dll in win64\ beside this script, for 64-bit
rem clients: 64-bit Office and the cscript of C:\Windows\System32.
rem Without an argument for every user of the machine: run it from a command prompt opened with
rem "Run as administrator". With /user (or -user, --user) for the current user only, which needs
rem no administrator. Exit status: 0 done, 1 the registry refused the change, 2 a usage error or
rem a file that is missing or of the other bitness.
setlocal
set "here=%~dp0win64\"
set "scope="
if "%~1"=="" goto run
if not "%~2"=="" goto usage
for %%u in (/user -user --user) do if /i "%~1"=="%%u" set "scope=--user"
if not defined scope goto usage
:run
"%here%vantrel.exe" register %scope% "%here%Vantrel.dll"
set "status=%errorlevel%"
goto done
:usage
echo Usage: %~nx0 [/user] 1>&2
echo Without an argument it registers the 64-bit Vantrel.dll for every user of the machine 1>&2
echo (run as administrator); with /user, -user or --user for the current user only. 1>&2
set "status=2"
:done
rem Explorer runs a double-clicked script as cmd /c ""SCRIPT" ": then the window stays open
rem until a key is pressed, so that its result can be read.
set "line=%cmdcmdline:"=Q%"
if /i not "%line:/c QQ=%"=="%line%" if "%line:~-2%"==" Q" pause
exit /b %status%
