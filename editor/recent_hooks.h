// What the settings load asks of the recent-files list, which the editor program defines.
#pragma once

// Reads the eight recent entries from the settings key: 0, or -1 when a value or the key could not
// be read.
int LoadRecentList();
// Rebuilds the recent-files menu from the list: 0.
int RebuildRecentMenu();
