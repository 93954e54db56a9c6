@echo off
rem Runs every test program of this bundle on this Windows and writes each program's JUnit XML, its
rem output and summary.txt into the output folder. Ends with 0 only when every program passed.
rem
rem   run-tests.cmd [OUTPUT]               run every program (as administrator)
rem   run-tests.cmd /check [OUTPUT]        only start every program and list its tests
rem   run-tests.cmd /list FILE [OUTPUT]    take the programs from FILE instead of programs.txt
rem
rem OUTPUT defaults to the results folder beside this bundle's folder.
rem
rem The tests plant the product on this machine and remove it: Program Files, System32, the Start
rem menu, the desktop, HKLM, other users' profiles made for the test. Run them only in Windows
rem Sandbox or a throw-away virtual machine, never on a machine anyone uses.
setlocal EnableExtensions EnableDelayedExpansion
set "here=%~dp0"
set "list=%here%programs.txt"
set "mode=run"
set "out="

:arguments
if "%~1"=="" goto parsed
if /i "%~1"=="/check" (
    set "mode=check"
    shift
    goto arguments
)
if /i "%~1"=="/list" (
    set "list=%~f2"
    shift
    shift
    goto arguments
)
set "out=%~f1"
shift
goto arguments
:parsed
if not defined out set "out=%here%..\results"
if not exist "%out%\" mkdir "%out%"
if not exist "%out%\" (
    echo run-tests: cannot make the output folder %out%
    exit /b 2
)
set "summary=%out%\summary.txt"
if not exist "%list%" (
    > "%summary%" echo run-tests: no list of programs: %list%
    type "%summary%"
    exit /b 2
)

rem 64-bit Windows runs both sets; 32-bit Windows only the 32-bit one. The shipped program's tests
rem are told which Windows they run in and where the shipped program lies.
set "windows64=0"
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "windows64=1"
if /i "%PROCESSOR_ARCHITEW6432%"=="AMD64" set "windows64=1"
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "windows64=1"
if /i "%PROCESSOR_ARCHITEW6432%"=="ARM64" set "windows64=1"
if "%windows64%"=="1" (set "flavour=wow64" & set "checker=%here%x64\bundle_check.exe") else (set "flavour=win32" & set "checker=%here%x86\bundle_check.exe")
if not exist "%checker%" if exist "%here%x86\bundle_check.exe" set "checker=%here%x86\bundle_check.exe"

> "%summary%" echo untsal tests on %COMPUTERNAME%, %DATE% %TIME%
>> "%summary%" echo bundle: %here%
>> "%summary%" echo programs: %list%
set "codepage=unknown"
for /f %%c in ('call "%checker%" codepage') do set "codepage=%%c"
>> "%summary%" echo code page: %codepage%
if not "%codepage%"=="949" (
    >> "%summary%" echo WARNING: the tests plant Korean names and expect a Korean system locale ^(code page 949^);
    >> "%summary%" echo          the ones that do will fail here. Settings, Time ^& language, Language, Administrative
    >> "%summary%" echo          language settings, Change system locale: Korean, then restart.
)

if "%mode%"=="run" (
    "%checker%" elevated > "%out%\elevation.txt" 2>&1
    if errorlevel 1 (
        >> "%summary%" echo NOT RUN: this command prompt is not elevated. Start run-tests.cmd with "Run as administrator".
        type "%out%\elevation.txt" >> "%summary%"
        type "%summary%"
        exit /b 1
    )
    >> "%summary%" echo elevated: yes
)
echo.>> "%summary%"

set /a total=0, failed=0
for /f "usebackq eol=# tokens=1-3 delims=|" %%a in ("%list%") do call :program "%%a" "%%b" "%%c"

echo.>> "%summary%"
if %failed%==0 (
    if "%mode%"=="check" (>> "%summary%" echo all %total% programs start) else (>> "%summary%" echo all %total% programs passed)
) else (
    >> "%summary%" echo FAILED: %failed% of %total% programs
)
type "%summary%"
if %failed%==0 exit /b 0
exit /b 1

rem %1 = the set (x64 or x86), %2 = the program, %3 = its GoogleTest filter
:program
set /a total+=1
set "kind=%~1"
set "exe=%here%%~1\%~2"
set "name=%~1-%~n2"
set "xml=%out%\%name%.xml"
set "log=%out%\%name%.log"
if "%kind%"=="x64" if "%windows64%"=="0" (
    >> "%summary%" echo %kind%\%~2: not run, 32-bit Windows
    set /a total-=1
    goto :eof
)
if not exist "%exe%" (
    >> "%summary%" echo %kind%\%~2: FAILED, not in the bundle
    set /a failed+=1
    goto :eof
)
if exist "%xml%" del "%xml%"
set "UNTSAL_PROGRAM="
set "UNTSAL_FLAVOUR="
if "%kind%"=="x86" (
    set "UNTSAL_PROGRAM=%here%untsal.exe"
    set "UNTSAL_FLAVOUR=%flavour%"
)
rem The tests' working folder is the system drive's root, as in the prefixes they were written in.
pushd "%SystemDrive%\"
set "listing="
if "%mode%"=="check" set "listing=--gtest_list_tests"
"%exe%" %listing% "--gtest_filter=%~3" "--gtest_output=xml:%xml%" > "%log%" 2>&1
set "code=%errorlevel%"
popd
if not "%code%"=="0" (
    >> "%summary%" echo %kind%\%~2: FAILED, exit code %code%
    find "[  FAILED  ]" < "%log%" | find " ms)" >> "%summary%"
    set /a failed+=1
    goto :eof
)
if "%mode%"=="run" if not exist "%xml%" (
    >> "%summary%" echo %kind%\%~2: FAILED, it wrote no XML
    set /a failed+=1
    goto :eof
)
if "%mode%"=="check" (
    >> "%summary%" echo %kind%\%~2: starts
) else (
    >> "%summary%" echo %kind%\%~2: passed
    find "[  SKIPPED ]" < "%log%" | find " ms)" >> "%summary%"
)
goto :eof
