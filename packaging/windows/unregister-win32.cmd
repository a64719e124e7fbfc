@echo off
rem Removes the registration of the 32-bit Vantrel.dll in win32\ beside this script, for 32-bit
rem clients: 32-bit Office and the cscript of C:\Windows\SysWOW64.
rem Without arguments for every user of the machine: run it from a command prompt opened with
rem "Run as administrator". With /user for the current user only, which needs no administrator.
setlocal
set "here=%~dp0win32\"
if /i "%~1"=="/user" (
  "%here%vantrel.exe" unregister --user "%here%Vantrel.dll"
) else (
  "%here%vantrel.exe" unregister "%here%Vantrel.dll"
)
exit /b %errorlevel%
