/*
 * Asks for one load per inserted card: a zero drive number re-arms the load that the next non-zero
 * one uses up.
 */
#include "core/CardPresence.h"

CardTickAction CardPresence::Tick(uint8_t driveNumber) {
  if (driveNumber != 0) {
    if (!m_bLoadPending) return CardTickAction::None;
    m_bLoadPending = false;
    return CardTickAction::LoadCard;
  }
  m_bLoadPending = true;
  return CardTickAction::ClearLists;
}
