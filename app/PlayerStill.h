#pragma once
// The player's still (S): the picture shown, at the cameras' full resolution, written as a
// PNG file into the export folder. Which cameras follow the window's layout: the one shown
// alone, or both as they are laid out (side by side, or the rear in the front's corner).
// The file is named, encoded and written as kolvex-cli snapshot writes its stills
// (export/StillPicture.h, export/PngFile.h): under a temporary name until whole, never
// over a file standing there.

#include <filesystem>
#include <string>

#include "app/PlayerView.h"

class Player;

struct PlayerStillResult {
  std::filesystem::path file;  // the file written; empty when none was
  std::string message;         // the line the window shows, naming the file or the fault
};

// The still of what `player` shows now of the recording `listedName` (device bytes) in
// `choices`' layout, into `folder` (made with its parents when missing).
PlayerStillResult WritePlayerStill(Player& player, const std::string& listedName,
                                   const PlayerChoices& choices,
                                   const std::filesystem::path& folder);
