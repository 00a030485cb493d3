@echo off
rem Runs Kolvex on the demo card with the stand-in device library. The programs are
rem copied beside the stand-in library into a folder of the user's own, so the
rem installed kolvex.exe never sits next to it.
setlocal
set "DEMO=%~dp0"
set "RUN=%LOCALAPPDATA%\Kolvex\demo"
if not exist "%RUN%" mkdir "%RUN%"
copy /y "%DEMO%..\kolvex.exe" "%RUN%\" >nul
copy /y "%DEMO%..\kolvex-cli.exe" "%RUN%\" >nul
copy /y "%DEMO%RUVLib.dll" "%RUN%\" >nul
rem The message catalogs go with the programs, which look for them beside themselves.
xcopy /e /i /q /y "%DEMO%..\locale" "%RUN%\locale" >nul
copy /y "%DEMO%demo-card.img" "%RUN%\" >nul
rem The stand-in library reads the card's path from RUVLib.card beside it, since an
rem elevated program does not inherit this window's environment. The card lies beside
rem it too, so the file holds a name relative to that folder: plain ASCII, whatever
rem the folders' names and the console's code page.
> "%RUN%\RUVLib.card" echo demo-card.img
"%RUN%\kolvex-cli.exe" list
start "" "%RUN%\kolvex.exe"
rem A double click runs this file in a console of its own (cmd /c), which closes when it
rem ends: there the listing stays until a key is pressed. From a prompt, nothing waits.
rem Delayed expansion reads the command line after parsing, so its quotes break nothing.
setlocal EnableDelayedExpansion
set "LAUNCH=!cmdcmdline!"
if /i not "!LAUNCH:/c =!"=="!LAUNCH!" pause
endlocal
