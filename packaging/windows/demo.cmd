@echo off
rem The demo: the simulated Central Unit with the demo site on a local TCP port, and the window
rem program connected to it. The user's own device setting is put back when the program ends.
setlocal
set PORT=47100
set KEY=HKCU\Software\Vantrel\VLInstall
set SAVED=
for /f "skip=2 tokens=2,*" %%a in ('reg query "%KEY%" /v ComPortDevice 2^>nul') do set "SAVED=%%b"
start "Vantrel Install demo CU" /min "%~dp0vlsim.exe" --site "%~dp0demo-test-site.txt" --tcp %PORT%
reg add "%KEY%" /v ComPortDevice /t REG_SZ /d "tcp:127.0.0.1:%PORT%" /f >nul
"%~dp0vlinstall.exe"
reg add "%KEY%" /v ComPortDevice /t REG_SZ /d "%SAVED%" /f >nul
taskkill /fi "WINDOWTITLE eq Vantrel Install demo CU*" >nul 2>&1
endlocal
