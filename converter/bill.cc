// Billing capture: the billing screens from the go bill command to the
// prompt of the daily information, less the menu and the typed answers, as
// one mail to the user.

#include "converter/bill.h"

#include "common/config.h"
#include "common/sjis.h"
#include "common/text.h"
#include "converter/capture.h"

namespace {

constexpr std::string_view kMenuTitle = "利用料金情報    BILL"_sj;
constexpr std::string_view kMenuLine1 =
    " 1. ご案内                   2. 利用料金明細"_sj;
constexpr std::string_view kMenuLine2 = " 3. サービス利用料金一覧"_sj;
constexpr std::string_view kDailyPrompt = "日毎情報 (改行で表示  E:終了"_sj;
constexpr std::string_view kRule = "---------";
constexpr std::string_view kClosingText =
    "Nifty アクセス状況をお知らせ致しました by "_sj;

}  // namespace

void StartBillMail(TrackerState& state) {
  TakeWorkFile(state, ItemKind::kBill);
  state.BillMode = true;
  WriteCapture(state, "From: " + ProgramAddress());
  WriteCapture(
      state, "Subject: Nifty-Serve Bill Information (" + state.CallDate + ")");
  WriteCapture(state, "To: " + LocalAddress());
  WriteCapture(state, "");
}

void CaptureBillLine(TrackerState& state, std::string_view line) {
  if (line.empty() || line == kMenuTitle || line == kMenuLine1 ||
      line == kMenuLine2 || StartsWith(line, kPrompt))
    return;
  if (!StartsWith(line, kDailyPrompt)) {
    WriteCaptured(state, line);
    return;
  }
  WriteCapture(state, kRule);
  WriteCapture(state, std::string(kClosingText) + ProgramName());
  FinishItem(state, "------ close -----", "Bill Information Mail Send");
  state.BillMode = false;
}
