#pragma once
// The fixed texts of the window, several of which kolvex-cli shows too, in UTF-8.
// The recorder tool's texts that reached it with characters lost to '?' are given as
// they were meant (docs/window.md, "Texts restored").

namespace text {

constexpr const char* kTitle = "Kolvex";
constexpr const char* kTitleWithDrive = "Kolvex [%s]";
constexpr const char* kAboutItem = "Kolvex 情報(&A)...";
// The caption of the start-up's box that says the device library is missing or wrong.
constexpr const char* kLibraryCaption = "Kolvex";
constexpr const char* kScheduleFailed = "schedule failed...";
constexpr const char* kStartCaption = "11";
constexpr const char* kNoCard = "SDカードを認識できません。";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kChooseForAvi = "Aviを変換するRUV映像を選択してください!!";
constexpr const char* kChooseForBackup = "RUVバックアップするRUV映像を選択してください!!";
constexpr const char* kAviButton = "AVI変換";
constexpr const char* kBackupButton = "RUVバックアップ";
constexpr const char* kReloadButton = "Reload";
constexpr const char* kStaticPlaceholder = "Static";
constexpr const char* kSaving = "映像保存中.";
// %s: the output folder the job wrote into.
constexpr const char* kSavedMessage =
    "映像が一括保存されました。保存先「%s」\n フォルダーを開いて確認しますか。";
constexpr const char* kSavedCaption = "QMX-RUV2 AVI一括保存";
// The caption of each category's list, by category (the two parking lists share one).
constexpr const char* kCategoryCaptions[] = {"イベント", "常時", "駐車イベント", "駐車イベント",
                                             "手動"};
// The details popup's header follows the list's caption: "イベント映像の詳細".
constexpr const char* kDetailsHeading = "映像の詳細";

}  // namespace text
