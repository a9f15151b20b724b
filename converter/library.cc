// Data library capture: a library's menu line opens a list article, the data
// list heading starts its lines, and the prompt after the list ends it. A date
// scan's listing is taken whole, from its heading until the scan ends.

#include "converter/library.h"

#include "common/sjis.h"
#include "common/text.h"
#include "converter/article.h"
#include "converter/capture.h"

namespace {

constexpr std::string_view kDateScanStart = "LIB>SCAN DATE:";
constexpr std::string_view kDateScanNothing =
    "－該当するデータはありません－"_sj;
constexpr std::string_view kSearchKeyPrompt = "検索キー (漢字10字以内/1KEY"_sj;
constexpr std::string_view kColonPrompt = "："_sj;
constexpr std::string_view kDateScanHeading =
    "番号  ID       登録日付 バイト  参照   データ名"_sj;
constexpr std::string_view kNumberPrompt =
    "◆番号又はコマンドを入力して下さい◆"_sj;
constexpr std::string_view kLibraryListHeading =
    "番号　総数　登録済　最新　　ライブラリ名"_sj;
constexpr std::string_view kLibraryMenu = "データライブラリ (1:データ一覧"_sj;
constexpr std::string_view kDataListHeading =
    "番号  ID       登録日付 バイト  参照"_sj;
constexpr std::string_view kPagePrompt = "番号 (改行で次頁)"_sj;

// Prompts and notices that come after a list: the list is over.
constexpr std::string_view kListEnders[] = {
    "処理 (1:ダウンロード  E:終了)"_sj,
    "データ名："_sj,
    "処理 (1:検索  2:キー一覧  E:終了)"_sj,
    "続き (改行で表示　E:終了)"_sj,
    "◆次頁はありません◆"_sj,
};

void WriteListLine(TrackerState& state, std::string_view line) {
  state.ArticleHasBody = true;
  WriteCaptured(state, line);
}

// A line of the date scan's listing. Before the listing's heading there is
// no article for it: it is only shown in display mode, and never goes to the
// work file, which belongs to no item then.
void TakeDateScanLine(TrackerState& state, std::string_view line) {
  if (state.ArticleOpen)
    WriteListLine(state, line);
  else if (state.DisplayOnly)
    WriteCapture(state, line);
}

}  // namespace

void CaptureLibraryLine(TrackerState& state, std::string_view line) {
  if (line.empty() || line == kPrompt) return;
  if (StartsWith(line, kDateScanStart)) {
    state.DateScanMode = true;
    return;
  }
  if (state.DateScanMode) {
    if (line == kDateScanNothing) {
      state.DateScanMode = false;
    } else if (StartsWith(line, kSearchKeyPrompt) || line == kColonPrompt) {
      // The scan's own prompts are no part of the listing.
    } else if (StartsWith(line, kDateScanHeading)) {
      OpenArticle(state, ArticleKind::kLibraryList, line);
    } else {
      TakeDateScanLine(state, line);
    }
    return;
  }

  if (StartsWith(line, kNumberPrompt)) return;
  if (StartsWith(line, kLibraryListHeading)) {
    CloseArticle(state);
    return;
  }
  // The echo of the library chosen from the forum menu.
  if (TakePendingNumber(line, state.LibraryNumberPending, state.LibraryNumber))
    return;
  // A list still open when the menu shows again is abandoned.
  if (StartsWith(line, kLibraryMenu)) {
    OpenArticle(state, ArticleKind::kLibraryList, line);
    return;
  }
  if (StartsWith(line, kDataListHeading)) {
    state.CaptureOn = true;
    return;
  }
  if (StartsWith(line, kPagePrompt) || StartsWith(line, kPrompt)) return;
  for (std::string_view ender : kListEnders) {
    if (StartsWith(line, ender)) {
      CloseArticle(state);
      return;
    }
  }
  if (state.ArticleOpen && state.CaptureOn) WriteListLine(state, line);
}
