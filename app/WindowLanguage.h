#pragma once
// The window speaks Japanese, whatever the user's locale: its fixed texts are Japanese,
// and our own messages (the completion message, the reasons the export gives) come
// from the Japanese catalog through Translate(), the one translation call of the window
// and of the code beneath it.

// Loads the catalogs; call once, on the UI thread, before the first window and worker.
void UseWindowLanguage();
