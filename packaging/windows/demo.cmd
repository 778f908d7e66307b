@echo off
rem The demo: the simulated Central Unit with the demo site on a local TCP port, running the window
rem program connected to it and ending with it. The user's own device setting is put back after.
setlocal
set PORT=47100
set KEY=HKCU\Software\Vantrel\VLInstall
set SAVED=
for /f "skip=2 tokens=2,*" %%a in ('reg query "%KEY%" /v ComPortDevice 2^>nul') do set "SAVED=%%b"
reg add "%KEY%" /v ComPortDevice /t REG_SZ /d "tcp:127.0.0.1:%PORT%" /f >nul
"%~dp0vlsim.exe" --site "%~dp0demo-test-site.txt" --tcp %PORT% --run "%~dp0vlinstall.exe"
set STATUS=%ERRORLEVEL%
reg add "%KEY%" /v ComPortDevice /t REG_SZ /d "%SAVED%" /f >nul
rem The simulator's own failure (the port taken) stays on screen until a key is pressed.
if %STATUS%==1 pause
endlocal
