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
copy /y "%DEMO%demo-card.img" "%RUN%\" >nul
rem The stand-in library reads the card's path from RUVLib.card beside it, since an
rem elevated program does not inherit this window's environment. The card lies beside
rem it too, so the file holds a name relative to that folder: plain ASCII, whatever
rem the folders' names and the console's code page.
> "%RUN%\RUVLib.card" echo demo-card.img
"%RUN%\kolvex-cli.exe" list
start "" "%RUN%\kolvex.exe"
