@echo off
rem Removes the registration of the 64-bit Vantrel.dll in win64\ beside this script, for 64-bit
rem clients: 64-bit Office and the cscript of C:\Windows\System32.
rem Without arguments for every user of the machine: run it from a command prompt opened with
rem "Run as administrator". With /user for the current user only, which needs no administrator.
setlocal
set "here=%~dp0win64\"
if /i "%~1"=="/user" (
  "%here%vantrel.exe" unregister --user "%here%Vantrel.dll"
) else (
  "%here%vantrel.exe" unregister "%here%Vantrel.dll"
)
exit /b %errorlevel%
