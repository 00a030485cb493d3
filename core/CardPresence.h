#pragma once
// CardPresence: the main window's two-state card machine, driven by its 500 ms
// timer. "Waiting for a card" (load pending) and "Card shown". Window-free.

#include <cstdint>

enum class CardTickAction {
  None,        // card still shown, or nothing to do
  LoadCard,    // empty the lists, start a load, put the card's drive in the title
  ClearLists,  // no card: empty lists and status lines, title "Kolvex"
};

class CardPresence {
 public:
  // One timer tick with the card drive number read once from the device watch.
  // Any non-zero byte counts as a card, 128 to 255 included.
  CardTickAction Tick(uint8_t driveNumber);
  bool LoadPending() const { return m_bLoadPending; }
  void SetLoadPending() { m_bLoadPending = true; }

  // The Reload command takes the number as signed: 128 to 255 is no card for it.
  static bool ReloadSeesCard(uint8_t driveNumber) { return static_cast<int8_t>(driveNumber) > 0; }

 private:
  bool m_bLoadPending = true;  // UI thread only
};
