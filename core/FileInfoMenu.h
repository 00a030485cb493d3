#pragma once
// A recording's details: the lines of the window's popup and of kolvex-cli info, from
// one builder, under the labels both share.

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

// The details' lines, built once for both: in order the name (made Printable), front
// and rear frame counts, front and rear sizes in MiB, the front fps, the G-sensor value,
// front and rear picture sizes.
//
// The popup's form: 51 underscores and the category's header (left out for a category
// outside 0..4) come first; each labelled line is "label : value", the labels those of
// FileInfoLabel but for the device's own "Fps" and "G-Sen", the sizes "<n>M" as the
// device's tool shows them.
std::vector<std::string> FileInfoMenuLines(int category, const std::string& utf8Name,
                                           const FileInfoRecord& record);

// kolvex-cli info's form: "label: value" under our own labels only, the category's
// letter after the name ("Category: E"), the units spelled out ("1 MiB", "30 fps").
std::vector<std::string> FileInfoTerminalLines(char categoryLetter, const std::string& utf8Name,
                                               const FileInfoRecord& record);
