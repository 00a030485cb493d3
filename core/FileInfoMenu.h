#pragma once
// The lines of a recording's details popup and the labels it shares with kolvex-cli info.

#include <cstdint>
#include <string>
#include <vector>

#include "device/FileInfoRecord.h"

// The details of a recording that both the popup and kolvex-cli info show under a label.
enum class FileInfoField {
  Name,
  FrontFrames,
  RearFrames,
  FrontData,
  RearData,
  FrameRate,
  GSensor,
  FrontPicture,
  RearPicture,
};

// The field's label in the language in use: the English text given to the catalog
// ("Front camera frames"), or its translation ("前方カメラのフレーム数").
std::string FileInfoLabel(FileInfoField field);

// The header line of a category (19 spaces, "<the list's caption>映像の詳細", 18
// spaces); empty outside 0..4.
std::string FileInfoHeaderLine(int category);

// The popup's lines in order: 51 underscores, the category's header (left out for a
// category outside 0..4), the name, front and rear counts, front and rear sizes in
// MiB, the front fps, the G-sensor value, front and rear picture sizes. Each labelled
// line is "label : value", the labels those of FileInfoLabel but for the device's own
// "Fps" and "G-Sen".
std::vector<std::string> FileInfoMenuLines(int category, const std::string& displayName,
                                           const FileInfoRecord& record);
