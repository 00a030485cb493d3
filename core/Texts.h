#pragma once
// The fixed texts of the window, several of which kolvex-cli shows too, in UTF-8.
// The '?' characters are part of the texts.

namespace text {

constexpr const char* kTitle = "Kolvex";
constexpr const char* kTitleWithDrive = "Kolvex [%s]";
constexpr const char* kAboutItem = "Kolvex 情報(&A)...";
constexpr const char* kLibraryFailed = "RUVLib failed...";
constexpr const char* kScheduleFailed = "schedule failed...";
constexpr const char* kStartCaption = "11";
constexpr const char* kNoCard = "SDカ?ドを認識できません。";
constexpr const char* kErrorCaption = "Error";
constexpr const char* kChooseForAvi = "Aviを変換するRUV映像を選択してください!!";
// "RUV??? ??? RUV??? ?????!!", written with \? so that no trigraph is read.
constexpr const char* kChooseForBackup = "RUV\?\?\? \?\?\? RUV\?\?\? \?\?\?\?\?!!";
constexpr const char* kAviButton = "AVI変換";
constexpr const char* kBackupButton = "RUVバックアップ";
constexpr const char* kReloadButton = "Reload";
constexpr const char* kStaticPlaceholder = "Static";
constexpr const char* kSaving = "映像保存中.";
constexpr const char* kSavedMessage =
    "映像が一括保存されました。保存先「c:VarevOzi￥フォル?」\n フォル??を開いて確認しますか。";
constexpr const char* kSavedCaption = "QMX-RUV2 AVI一括保存";
// The caption of each category's list, by category (the two parking lists share one).
constexpr const char* kCategoryCaptions[] = {"イベント", "常時", "駐車イベント", "駐車イベント", "手動"};

}  // namespace text
